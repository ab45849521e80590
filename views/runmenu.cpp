/*
 * Builds the views' menu entries: each carries its command id as data and acts only if PassRunRule
 * lets that id through, while GreyForRun later disables, by the same id, what RunAllows forbids.
 */
#include "views/runmenu.h"

#include <QAction>
#include <QMenu>
#include <memory>

#include "document/orvixdoc.h"
#include "document/runrules.h"

namespace orvix {

QAction* AddRunAction(QMenu* menu, COrvixDoc& doc, int id, const QString& text, std::function<void()> act)
{
    QAction* action = menu->addAction(text);
    action->setData(id);
    // The action is the connection's context, so the connection ends with the action; doc must
    // outlive it.
    QObject::connect(action, &QAction::triggered, action, [&doc, id, act = std::move(act)] {
        if (PassRunRule(id, doc))
            act();
    });
    return action;
}

void GreyForRun(QMenu* menu, const CExperimentState& state)
{
    for (QAction* action : menu->actions()) {
        // Entries without an int id keep their state.
        if (action->menu())
            GreyForRun(action->menu(), state);
        else if (action->data().typeId() == QMetaType::Int && !RunAllows(action->data().toInt(), state))
            action->setEnabled(false);
    }
}

void ShowContextMenu(QMenu* menu, const QPoint& at)
{
    // Deleted after exec returns; the first action must have a submenu.
    std::unique_ptr<QMenu> owned(menu);
    owned->actions().front()->menu()->exec(at);
}

QAction* MarkCurrent(QAction* entry, bool current)
{
    entry->setCheckable(true);
    entry->setChecked(current);
    entry->setEnabled(!current);
    return entry;
}

} // namespace orvix
