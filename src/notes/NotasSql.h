#pragma once
// The statements of the notes and their parameters, written in one place for the notes form and the note
// printer. Notes match with LIKE on upper-cased columns against upper-cased values without added wildcards,
// so every value bound to a LIKE is escaped ("%", "_" and the escape character itself): a user code such as
// JUAN_P matches JUAN_P only.
#include <QString>

class TClientDataSet;

namespace NotasSql {

// The value as a LIKE pattern that matches exactly that text.
QString LikeLiteral(const QString& value);

// The 24 columns of a note.
QString Columns();

// Visible notes: the user's own and the general ones ("G"), of the form, at form level (field empty) or of
// one field value.
QString ListStatement(bool fieldLevel);
QString CountStatement(bool fieldLevel);
void BindList(TClientDataSet& dataSet, const QString& user, const QString& form, const QString& field,
              const QString& value);
void BindCount(TClientDataSet& dataSet, const QString& user, const QString& form, const QString& field,
               const QString& value);

QString OwnNoteStatement(); // one note of the user: P_FOR_NOTA, P_USU_NOTA, P_RMT_NOTA
QString AnyNoteStatement(); // one note of anybody: FOR_NOTA, RMT_NOTA
QString NextNumberStatement();
QString SenderStatement();    // the alert mail's sender, P_COD_USUA
QString AddresseeStatement(); // the alternate user's mailbox, P_COD_USUA
QString FilesStatement();     // the attachments of one note, PST_FOR_NOTA, PIN_RMT_NOTA

} // namespace NotasSql
