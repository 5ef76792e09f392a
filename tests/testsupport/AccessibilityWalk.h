// What a screen reader finds in a window, read through Qt's own accessibility interface
// (QAccessible, which the AT-SPI bridge serves on Linux): every control a user can act on
// that shows must have a name, and no two items that one key press can reach (the controls
// of a window or dialog with the menu bar's titles; the items of one menu) may share a
// mnemonic. Used by both programs' accessibility tests.
#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QStringList>
#include <QWidget>

#include <map>

namespace QmAccessibility {

// Roles a user acts on (a scroll bar acts on its neighbour and is named by Qt itself).
inline bool IsInteractiveRole(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::PageTab:
    case QAccessible::MenuItem:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::Link:
    case QAccessible::Tree:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Canvas:
        return true;
    default:
        return false;
    }
}

// The key a text's mnemonic ("&File" gives Alt+F), empty when it has none.
inline QString MnemonicOf(const QString& text)
{
    return QKeySequence::mnemonic(text).toString(QKeySequence::PortableText);
}

inline QString Describe(QAccessibleInterface* iface)
{
    QString what = QStringLiteral("role %1").arg(int(iface->role()));
    if (QObject* o = iface->object())
        what += QStringLiteral(" %1 \"%2\"").arg(QString::fromLatin1(o->metaObject()->className()), o->objectName());
    for (QAccessibleInterface* p = iface->parent(); p; p = p->parent()) {
        QObject* o = p->object();
        if (!o)
            continue;
        what += QStringLiteral(" in %1").arg(QString::fromLatin1(o->metaObject()->className()));
        if (!o->objectName().isEmpty()) {
            what += QStringLiteral(" \"%1\"").arg(o->objectName());
            break;
        }
    }
    return what;
}

// Mnemonic clashes among the items of one menu, and of its submenus in turn.
inline void CheckMenu(const QString& title, const QList<QAction*>& actions, QStringList& problems)
{
    std::map<QString, QString> seen;
    for (QAction* a : actions) {
        if (a->isSeparator() || !a->isVisible())
            continue;
        if (a->text().remove(QLatin1Char('&')).trimmed().isEmpty())
            problems << QStringLiteral("menu \"%1\": an item without a name").arg(title);
        const QString key = MnemonicOf(a->text());
        if (!key.isEmpty()) {
            if (seen.count(key))
                problems << QStringLiteral("menu \"%1\": %2 for both \"%3\" and \"%4\"").arg(title, key, seen[key], a->text());
            seen[key] = a->text();
        }
        if (QMenu* sub = a->menu())
            CheckMenu(a->text(), sub->actions(), problems);
    }
}

struct Walk {
    QStringList problems;
    std::map<QString, QString> mnemonics;  // key -> the item that has it, in this window
    QStringList named;                     // "name" of every interactive item seen, in order

    void Note(const QString& key, const QString& item)
    {
        if (key.isEmpty())
            return;
        if (mnemonics.count(key) && mnemonics[key] != item)
            problems << QStringLiteral("%1 for both \"%2\" and \"%3\"").arg(key, mnemonics[key], item);
        mnemonics[key] = item;
    }

    void Visit(QAccessibleInterface* iface, int depth)
    {
        if (!iface || !iface->isValid() || depth > 64)
            return;
        const QAccessible::State state = iface->state();
        if (state.invisible)
            return;
        QObject* object = iface->object();
        // The menus are walked as menus: their items' keys count within the menu only.
        if (auto* bar = qobject_cast<QMenuBar*>(object)) {
            for (QAction* a : bar->actions()) {
                if (!a->isVisible())
                    continue;
                Note(MnemonicOf(a->text()), a->text());
                if (QMenu* m = a->menu())
                    CheckMenu(a->text(), m->actions(), problems);
                else if (a->text().remove(QLatin1Char('&')).trimmed().isEmpty())
                    problems << QStringLiteral("menu bar: an item without a name");
            }
            return;
        }
        const QString name = iface->text(QAccessible::Name).trimmed();
        if (IsInteractiveRole(iface->role()) || (state.focusable && !state.disabled && iface->role() != QAccessible::ScrollBar)) {
            if (name.isEmpty())
                problems << QStringLiteral("no name: ") + Describe(iface);
            else
                named << name;
        }
        // A mnemonic is the key of the control it moves to (a buddy's label names the edit).
        const QString key = iface->text(QAccessible::Accelerator);
        if (key.startsWith(QStringLiteral("Alt+")) && !state.disabled)
            Note(key, name.isEmpty() ? Describe(iface) : name);
        for (int i = 0; i < iface->childCount(); ++i)
            Visit(iface->child(i), depth + 1);
    }
};

// The problems of a window as it shows now (empty when there are none); named, when given,
// gets the names of its interactive items.
inline QStringList Problems(QWidget* window, QStringList* named = nullptr)
{
    Walk walk;
    walk.Visit(QAccessible::queryAccessibleInterface(window), 0);
    if (named)
        *named = walk.named;
    return walk.problems;
}

// The interface of a widget, for its name and description.
inline QString Name(QObject* o)
{
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(o);
    return i ? i->text(QAccessible::Name) : QString();
}
inline QString Description(QObject* o)
{
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(o);
    return i ? i->text(QAccessible::Description) : QString();
}

} // namespace QmAccessibility
