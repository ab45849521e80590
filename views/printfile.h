// The file that printing to a file proposes in the print dialog: beside the data file, not
// in the program's working folder (the task files), which is Qt's own choice.
#pragma once

class QPrintDialog;

namespace orvix {

class COrvixDoc;

// Puts the document's proposal (COrvixDoc::PrintFileStart) into the dialog's file box.
void ProposePrintFile(QPrintDialog& dialog, COrvixDoc* doc);

} // namespace orvix
