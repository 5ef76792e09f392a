// The about box, built at run time with the dialog builder.
#pragma once
#include "support/BuildDlg.h"

#include <memory>

class CAboutDlg : public CDynDlg {
public:
    // The builder must outlive construction only; the dialog keeps no reference to it.
    CAboutDlg(CBuildDlg& builder, QWidget* parent, const QString& appName, const QString& versionText, int year);

    static std::unique_ptr<CBuildDlg> Build(int year);
    static QString NoticeLine(int year);

protected:
    void OnInitDialog() override;
    void paintEvent(QPaintEvent* e) override;

private:
    QString m_strAppName;
    QString m_strVersionText;
    int m_nYear;
};

// Shows the about box modally.
void ShowAboutBox(QWidget* parent, const QString& appName, const QString& versionText, int year);
