/*
 * Builds the SQL texts for notes, their files and the users who send or receive them, and binds
 * the values of two of these statements. ListStatement goes with BindList and CountStatement with
 * BindCount: each pair shares a parameter prefix and must agree on field or form level. In these
 * pairs case is ignored by comparing an upper-case value with UPPER of the column, and LikeLiteral
 * keeps wildcards in a value from matching other text.
 */
#include "notes/NotasSql.h"
#include "data/ClientDataSet.h"

namespace NotasSql {

namespace {

const QString kColumns = QStringLiteral(
    "FOR_NOTA, RMT_NOTA, CAM_NOTA, CON_CAMP, ALE_NOTA, TIP_ALER, FEC_ALER, CUM_ALER, TEM_NOTA, PRI_ALER, "
    "COR_ALER, USU_NOTA, USU_ALTE, FEC_NOTA, DES_NOT1, DES_NOT2, DES_NOT3, DES_NOT4, DES_NOT5, MOS_NOTA, "
    "LIT_NOTA, ACT_USUA, ACT_HORA, ACT_ESTA");

// "column LIKE :param" with the escape character that LikeLiteral writes.
QString like(const QString& column, const QString& param) {
    // The doubled backslash is one character in the SQL: for CAM_NOTA and P_CAM_NOTA the text is
    // "UPPER(CAM_NOTA) LIKE :P_CAM_NOTA ESCAPE '\'".
    return QStringLiteral("UPPER(%1) LIKE :%2 ESCAPE '\\'").arg(column, param);
}

// Without a field only notes whose CAM_NOTA is null match, so notes tied to a field stay out of
// the form's own result.
QString fieldCondition(bool fieldLevel, const QString& prefix) {
    return fieldLevel ? QStringLiteral(" AND ") +
                            like(QStringLiteral("CAM_NOTA"), prefix + QStringLiteral("CAM_NOTA")) +
                            QStringLiteral(" AND ") +
                            like(QStringLiteral("CON_CAMP"), prefix + QStringLiteral("CON_CAMP"))
                      : QStringLiteral(" AND CAM_NOTA IS NULL");
}

void bindText(TClientDataSet& dataSet, const QString& name, const QString& value) {
    // An existing parameter is reused, so binding again replaces its value; a missing one is
    // created as a string.
    TParam* param = dataSet.Params().FindParam(name);
    if (!param) {
        param = dataSet.Params().CreateParam(rpc::FieldType::String, name);
    }
    param->SetAsString(value);
}

void bindVisibility(TClientDataSet& dataSet, const QString& prefix, const QString& user, const QString& form,
                    const QString& field, const QString& value, bool fieldLevel) {
    bindText(dataSet, prefix + QStringLiteral("FOR_NOTA"), LikeLiteral(form.toUpper()));
    bindText(dataSet, prefix + QStringLiteral("USU_NOTA"), LikeLiteral(user.toUpper()));
    if (fieldLevel) {
        bindText(dataSet, prefix + QStringLiteral("CAM_NOTA"), LikeLiteral(field.toUpper()));
        bindText(dataSet, prefix + QStringLiteral("CON_CAMP"), LikeLiteral(value.toUpper()));
    }
}

} // namespace

QString LikeLiteral(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        // The escape character is escaped as well, or it would swallow the character after it. The
        // value "A_1%" becomes "A\_1\%".
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_')) {
            out += QLatin1Char('\\');
        }
        out += c;
    }
    return out;
}

QString Columns() {
    return kColumns;
}

// The parentheses around the OR are needed because AND binds tighter: without them a user's notes
// on the form would escape the field condition, and notes of type G would match whatever their
// form.
QString ListStatement(bool fieldLevel) {
    return QStringLiteral("SELECT ") + kColumns + QStringLiteral(" FROM GN_NOTAS WHERE ") +
           like(QStringLiteral("FOR_NOTA"), QStringLiteral("PST_FOR_NOTA")) + QStringLiteral(" AND (") +
           like(QStringLiteral("USU_NOTA"), QStringLiteral("PST_USU_NOTA")) +
           QStringLiteral(" OR UPPER(TIP_ALER) = :PST_TIP_ALER)") +
           fieldCondition(fieldLevel, QStringLiteral("PST_")) + QStringLiteral(" ORDER BY RMT_NOTA");
}

QString CountStatement(bool fieldLevel) {
    return QStringLiteral("SELECT COUNT(FOR_NOTA) AS EXISTE FROM GN_NOTAS WHERE ") +
           like(QStringLiteral("FOR_NOTA"), QStringLiteral("P_FOR_NOTA")) + QStringLiteral(" AND (") +
           like(QStringLiteral("USU_NOTA"), QStringLiteral("P_USU_NOTA")) +
           QStringLiteral(" OR UPPER(TIP_ALER) LIKE 'G')") + fieldCondition(fieldLevel, QStringLiteral("P_"));
}

void BindList(TClientDataSet& dataSet, const QString& user, const QString& form, const QString& field,
              const QString& value) {
    const bool fieldLevel = !field.isEmpty();
    bindVisibility(dataSet, QStringLiteral("PST_"), user, form, field, value, fieldLevel);
    bindText(dataSet, QStringLiteral("PST_TIP_ALER"), QStringLiteral("G"));
}

void BindCount(TClientDataSet& dataSet, const QString& user, const QString& form, const QString& field,
               const QString& value) {
    // A field of blanks counts as no field here, so it goes with CountStatement(false).
    bindVisibility(dataSet, QStringLiteral("P_"), user, form, field, value, !field.trimmed().isEmpty());
}

// Has no alternative for type G, so another user's note is not found. Both LIKE values must be
// upper case and passed through LikeLiteral by whoever binds them.
QString OwnNoteStatement() {
    return QStringLiteral("SELECT ") + kColumns + QStringLiteral(" FROM GN_NOTAS WHERE ") +
           like(QStringLiteral("FOR_NOTA"), QStringLiteral("P_FOR_NOTA")) + QStringLiteral(" AND ") +
           like(QStringLiteral("USU_NOTA"), QStringLiteral("P_USU_NOTA")) +
           QStringLiteral(" AND RMT_NOTA = :P_RMT_NOTA");
}

// Compares with "=", so the form's name must be bound in upper case but without LikeLiteral, whose
// backslashes would count as text.
QString AnyNoteStatement() {
    return QStringLiteral("SELECT ") + kColumns +
           QStringLiteral(" FROM GN_NOTAS WHERE UPPER(FOR_NOTA) = :FOR_NOTA AND RMT_NOTA = :RMT_NOTA");
}

// Gives the highest number in use, not the next one. MAX over no rows is null, so a form without
// notes needs its own case.
QString NextNumberStatement() {
    return QStringLiteral(" SELECT MAX(RMT_NOTA) AS RMT_NOTA FROM GN_NOTAS  WHERE (FOR_NOTA = :P_FOR_NOTA) ");
}

QString SenderStatement() {
    return QStringLiteral(" SELECT NOM_USUA, USU_MBOX, PAS_MBOX  FROM GN_USUAR  WHERE (UPPER (COD_USUA) = "
                          "UPPER (:P_COD_USUA)) ");
}

QString AddresseeStatement() {
    return QStringLiteral(" select usu_mbox  from gn_usuar  where (cod_usua = :P_COD_USUA) ");
}

// The column is compared trimmed on the right and in upper case, so the form's name has to be
// bound in that shape too.
QString FilesStatement() {
    return QStringLiteral(
               " SELECT ACT_USUA, ACT_HORA, ACT_ESTA, \r\n FOR_NOTA, RMT_NOTA, RUT_FILE, \r\n DES_FILE "
               "\r\n FROM GN_NFILE \r\n WHERE UPPER(RTRIM(FOR_NOTA)) = :PST_FOR_NOTA \r\n   AND "
               "RMT_NOTA = :PIN_RMT_NOTA ")
        .trimmed()
        .toUpper();
}

} // namespace NotasSql
