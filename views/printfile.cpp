#include "views/printfile.h"

#include <QLineEdit>
#include <QPrintDialog>

#include "document/orvixdoc.h"
#include "platform/text/qtext.h"

namespace orvix {

void ProposePrintFile(QPrintDialog& dialog, COrvixDoc* doc)
{
    // Qt's print dialog names its file box "filename"; it reads the box when it is accepted.
    QLineEdit* box = dialog.findChild<QLineEdit*>("filename");
    if (doc && box)
        box->setText(PathToQ(doc->PrintFileStart()));
}

} // namespace orvix
