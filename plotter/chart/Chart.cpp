#include "plotter/chart/Chart.h"

#include <QPainter>

struct SRGraph::Impl {
    const CNimboSettings* settings = nullptr;
    bool attached = false;
};

SRGraph::SRGraph() : m_impl(std::make_unique<Impl>()) {}
SRGraph::~SRGraph() = default;

void SRGraph::NewDocument()
{
    m_store.ClearValues();
    m_impl->attached = false;
}

void SRGraph::Compose(const CNimboSettings& settings)
{
    m_store.ClearValues();
    m_impl->settings = &settings;
    m_impl->attached = false;
}

void SRGraph::StyleAndAttach() { m_impl->attached = m_impl->settings != nullptr; }

bool SRGraph::HasDisplay() const { return m_impl->attached; }

void SRGraph::Draw(QPainter& painter, const QRect& area)
{
    painter.fillRect(area, Qt::white);
}
