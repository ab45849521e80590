// Menu entries of the views that carry their command's id and pass the run's table
// (document/runrules.h) before they act; the menus grey what the run forbids.
#pragma once
#include <QString>
#include <functional>

class QAction;
class QMenu;
class QPoint;

namespace orvix {

class COrvixDoc;
class CExperimentState;

// An entry that does `act` once the table lets command `id` through.
QAction* AddRunAction(QMenu* menu, COrvixDoc& doc, int id, const QString& text, std::function<void()> act);
// Disables the entries of the menu and its submenus that the run forbids now (the others
// keep the state their view gave them).
void GreyForRun(QMenu* menu, const CExperimentState& state);
// A view's context menu, its one submenu shown at `at`; the menu goes afterwards.
void ShowContextMenu(QMenu* menu, const QPoint& at);
// A scale entry: checked, and not to be chosen again, while it is the current one.
QAction* MarkCurrent(QAction* entry, bool current);

} // namespace orvix
