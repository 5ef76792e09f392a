#include "plotter/chart/Chart.h"

#include <QPainter>

struct SRGraph::Impl {
    const CNimboSettings* settings = nullptr;
    bool attached = false;
    SRChartLayout layout;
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
    m_impl->layout = SRChartLayout{};
    m_impl->layout.size = area.size();
}

const SRChartLayout& SRGraph::LastLayout() const { return m_impl->layout; }

int SRGraph::DisplayCount() const { return 0; }
QRect SRGraph::DisplayRect(int) const { return {}; }
SRDisplayState SRGraph::DisplayState(int) const { return {}; }
void SRGraph::SetDisplayState(int, const SRDisplayState&) {}
bool SRGraph::NearestPoint(const QPoint&, int&, int&) const { return false; }
