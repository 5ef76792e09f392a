// Loads a command file written by the test and renders what the tree holds as one line,
// so that a table of cases can state the expected tree compactly.
#pragma once
#include "terminal/commands/BuildTreeCtrlXML.h"
#include "support/LogLine.h"

#include "ScriptedUI.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

// Turns command-file XML into a command tree and the tree into one comparable line of text. A test
// builds XML with Cmd and InSet, Load writes it to a temporary file and parses it into m_tree, and
// Outline or FirstCommand reads the result from m_top, so a load must come first. Meanwhile a log
// sink collects messages as LoggedLine values in m_log; their equality and stream operators let
// whole logs be compared and printed when a check fails.
struct LoggedLine {
    int level;
    QString text;
    bool operator==(const LoggedLine& o) const { return level == o.level && text == o.text; }
};

inline std::ostream& operator<<(std::ostream& os, const LoggedLine& l)
{
    return os << l.level << ":" << l.text.toStdString();
}

// The quotes keep an empty string or blanks at the ends visible in a failure message.
inline std::ostream& operator<<(std::ostream& os, const QString& s) { return os << '"' << s.toStdString() << '"'; }

class CommandFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The lambda captures this fixture, so the sink must not outlive it; the previous one is
        // kept for TearDown to put back.
        m_previousSink = QMUtility::SetLogSink([this](int level, const QString& text) { m_log.push_back({level, text}); });
    }
    void TearDown() override
    {
        QMUtility::SetLogSink(m_previousSink);
        // Done here, while m_tree and m_setNode still exist; members are destroyed only after
        // TearDown.
        DeleteAllCommandNodes();
    }

    // Returns the full path. Writing the same name again replaces the content, and the file is
    // closed on return, so it can be parsed at once. EXPECT is used because ASSERT needs a
    // function returning void.
    QString Write(const QByteArray& content, const QString& name = QStringLiteral("QMX_64_2_CommandSet.XML"))
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        return path;
    }

    // Loads path as the command panel does; m_top is the result.
    HTREEITEM LoadPath(const QString& path, const QString& firmware)
    {
        // Each load starts with a new set node, but m_tree stays the same object and is not
        // cleared here. m_top always refers to the latest load.
        m_setNode = std::make_unique<CCommandSetNode>();
        m_setNode->SetName(QStringLiteral("QMX 64 Commands"));
        m_top = CBuildTreeCtrlXML::ParseCommandFile(m_setNode, nullptr, &m_tree, path, firmware);
        return m_top;
    }
    HTREEITEM Load(const QByteArray& xml, const QString& firmware = QStringLiteral("3.12"))
    {
        return LoadPath(Write(xml), firmware);
    }

    // "group{command(args);command}|group{}" for the groups under the top item.
    static QString Arg(const CCommandArgument* a)
    {
        // 17 significant digits tell any two doubles apart, but 0.1 then reads
        // 0.10000000000000001, and expected texts must be written that way.
        auto num = [](double d) { return std::isinf(d) ? QString(d < 0 ? "-inf" : "inf") : QString::number(d, 'g', 17); };
        QString s;
        switch (a->GetKind()) {
        case ARG_INT: {
            auto* i = static_cast<const CIntegerArgument*>(a);
            s = QStringLiteral("INT %1..%2").arg(i->GetMinValue()).arg(i->GetMaxValue());
            break;
        }
        case ARG_DOUBLE: {
            auto* d = static_cast<const CDoubleArgument*>(a);
            s = QStringLiteral("DOUBLE %1..%2").arg(num(d->GetMinValue()), num(d->GetMaxValue()));
            break;
        }
        case ARG_STRING: {
            auto* t = static_cast<const CStringArgument*>(a);
            s = QStringLiteral("STRING %1..%2").arg(t->GetMinLength()).arg(t->GetMaxLength());
            break;
        }
        case ARG_DROPDOWN: {
            auto* dd = static_cast<const CDropDownArgument*>(a);
            QStringList opts;
            // An option reads value=alias?help, with the empty parts left out: value 1 with alias
            // On and no help gives "1=On". Options are joined by a slash.
            for (int k = 0; k < dd->GetOptionCount(); ++k) {
                const CDropDownOption* o = dd->GetOption(k);
                opts << o->GetValue() + (o->GetAlias().isEmpty() ? QString() : "=" + o->GetAlias()) +
                            (o->GetHelpText().isEmpty() ? QString() : "?" + o->GetHelpText());
            }
            s = QStringLiteral("DROPDOWN ") + opts.join('/');
            break;
        }
        }
        // The description follows in single quotes, so an integer from 0 to 5 described as Level
        // reads "INT 0..5 'Level'".
        if (!a->GetDescription().isEmpty())
            s += " '" + a->GetDescription() + "'";
        return s;
    }
    QString Outline() const
    {
        QStringList groups;
        // Walks two levels, groups and then their commands, in the order Children gives them. Two
        // groups, the second empty, read like "A{X(INT 0..5);Y}|B{}".
        for (HTREEITEM g : m_tree.Children(m_top)) {
            QStringList commands;
            for (HTREEITEM c : m_tree.Children(g)) {
                const CCommandNode* cmd = SelectedCommand(m_tree.GetItemData(c));
                // An item without a selected command shows as "?", and the loop condition then
                // skips its arguments.
                QString s = cmd ? cmd->GetCommandString() : QStringLiteral("?");
                QStringList args;
                for (int i = 0; cmd && i < cmd->GetArgumentCount(); ++i)
                    args << Arg(cmd->GetArgument(i));
                if (!args.isEmpty())
                    s += "(" + args.join(", ") + ")";
                commands << s;
            }
            groups << m_tree.GetItemText(g) + "{" + commands.join(';') + "}";
        }
        return groups.join('|');
    }
    const CCommandNode* FirstCommand() const
    {
        // Returns at the first command item met, passing over groups without any. The result is
        // null when there is none, so callers should check it.
        for (HTREEITEM g : m_tree.Children(m_top))
            for (HTREEITEM c : m_tree.Children(g))
                return SelectedCommand(m_tree.GetItemData(c));
        return nullptr;
    }

    QTemporaryDir m_dir;
    CScriptedUI m_ui;
    CMemoryCommandTree m_tree;
    std::unique_ptr<CCommandSetNode> m_setNode;
    HTREEITEM m_top = nullptr;
    std::vector<LoggedLine> m_log;
    QMUtility::LogSink m_previousSink;
};

// One command set listing 3.12 around the given groups.
inline QByteArray InSet(const QByteArray& groups)
{
    // The version matches Load's default firmware, so a set built here is meant for a Load call
    // without a second argument.
    return "<Commands><QMXInstrumentCommandSet><InstrumentIdentifier><FirmwareVersion>3.12</FirmwareVersion>"
           "</InstrumentIdentifier>" + groups + "</QMXInstrumentCommandSet></Commands>";
}

// A command with its three texts and the given argument elements.
inline QByteArray Cmd(const QByteArray& string, const QByteArray& args = {})
{
    // The texts go in without escaping, so a caller must write & and < as entities. Cmd("AB") gets
    // the description "AB title", which tells the two fields apart.
    return "<InstrumentCommand><CommandString>" + string + "</CommandString><CommandDescription>" + string +
           " title</CommandDescription><HelpText>help</HelpText>" + args + "</InstrumentCommand>";
}
