/*
 * Builds the SQL text of a query by example from a dataset's own SELECT and the values the user
 * typed. AnalizarSQL finds the first table or its alias and whether there is a join; CargarCampos
 * and FiltroEmpresa use that analysis to qualify columns. AsignarSQL turns the criteria rows into
 * conditions and an order, which ConsultaSimple or ConsultaJoin put behind the company filter.
 * Values are either quoted with their quotes doubled or, where the user may type operators,
 * checked before they go in as they are. Nothing is kept between calls, and refusals come back as
 * a Spanish reason, not as exceptions.
 */
#include "qbe/QbeText.h"

#include "sql/SqlLexer.h"

#include <QRegularExpression>

namespace qbe {

namespace {

const Qt::CaseSensitivity ci = Qt::CaseInsensitive;

bool EsBlanco(QChar c) {
    return c == QChar(u'\0') || c == QChar(u'\n') || c == QChar(u'\r') || c == QChar(u' ');
}

// Tests the first character without trimming, so " 5" does not count as starting with a digit.
bool EmpiezaConDigito(const QString& texto) {
    return !texto.isEmpty() && texto.at(0) >= QChar(u'0') && texto.at(0) <= QChar(u'9');
}

// Doubling the inner quotes keeps the value one literal: O'Neil becomes 'O''Neil'. The copy is
// needed because replace changes the string in place.
QString Comillas(const QString& texto) {
    return QStringLiteral("'") + QString(texto).replace(QStringLiteral("'"), QStringLiteral("''")) +
           QStringLiteral("'");
}

// The guard of every criterion that goes into the statement unquoted: nothing that changes data or
// definitions, no second statement and no comment that would hide the rest of the statement.
bool PasaGuardia(const QString& criterio) {
    // These are looked for anywhere in the text and in any case, not as whole words, so a
    // criterion holding "Selected" is refused too.
    static const char* const prohibidos[] = {"SELECT", "INSERT", "DELETE",   "UPDATE", "CREATE", "ALTER",
                                             "MODIFY", "DROP",   "TRUNCATE", ";",      "--",     "/*"};
    for (const char* p : prohibidos) {
        if (criterio.contains(QLatin1String(p), ci)) {
            return false;
        }
    }
    return true;
}

// The condition is one parenthesised group: its first parenthesis closes at its last token, outside of
// quoted literals and names. Only then does the condition before it (the company filter) bind every row.
bool UnGrupo(const QString& condicion) {
    bool abierta = false;
    const zb::SqlTokens tokens = zb::tokenizeSql(condicion, zb::SqlEngine::Suite, &abierta);
    if (abierta || tokens.isEmpty() || !tokens.first().isPunct("(") || !tokens.last().isPunct(")")) {
        return false;
    }
    // Follows the nesting depth. In "(A=1) or (B=2)" it falls to zero at the first closing
    // parenthesis, which is not the last token, so the text is refused. "((A=1)" ends at depth one
    // and is refused below.
    int nivel = 0;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (tokens.at(i).isPunct("(")) {
            ++nivel;
        } else if (tokens.at(i).isPunct(")") && --nivel == 0 && i != tokens.size() - 1) {
            return false;
        }
    }
    return nivel == 0;
}

const QString kMotivoGuardia = QStringLiteral(
    "contiene una instrucción o un signo no permitido (SELECT, INSERT, DELETE, UPDATE, CREATE, ALTER, "
    "MODIFY, DROP, TRUNCATE, ;, --, /*).");
const QString kMotivoGrupo =
    QStringLiteral("sus paréntesis y comillas deben formar una sola condición completa.");

// The reason an unquoted condition cannot be used, or empty.
QString MotivoSinComillas(const QString& criterio, const QString& condicion) {
    // The word guard looks at what the user typed, the group test at the whole condition built
    // from it. The typed text "5) or (1=1" passes the first, but "(T.C=5) or (1=1)" fails the
    // second.
    if (!PasaGuardia(criterio)) {
        return kMotivoGuardia;
    }
    return UnGrupo(condicion.trimmed()) ? QString() : kMotivoGrupo;
}

// Collects each sign of the formats once: "yyyy-mm-dd hh:nn" gives "-" and ":". Formats with no
// sign at all fall back to "/".
QString Separadores(const QString& formatos) {
    QString s;
    for (QChar c : formatos) {
        if (!c.isLetterOrNumber() && !c.isSpace() && !s.contains(c)) {
            s += c;
        }
    }
    return s.isEmpty() ? QStringLiteral("/") : s;
}

// The text after FROM of a FROM text, up to its first blank or comma: the first table named.
QString PrimeraTabla(const QString& from) {
    // The text passed in starts with FROM or is empty; the four letters are skipped without a
    // check, and an empty text gives an empty name.
    const QString resto = from.mid(4).trimmed();
    qsizetype fin = 0;
    while (fin < resto.size() && !resto.at(fin).isSpace() && resto.at(fin) != QChar(u',')) {
        ++fin;
    }
    return resto.left(fin);
}

// One word scan shared by the FROM text and the select list: the first blank passes the keyword, each later
// word replaces the one read before it.
struct TEscaneo {
    // Set by the first blank, that is, once the keyword has been passed.
    bool blanco = false;
    // Set once a word has begun, so that several blanks before it do not count as its end.
    bool palabra = false;
    // Set by a blank after a word; the next character then replaces the text and does not extend
    // it.
    bool nueva = false;
    QString texto;
    // Answers whether the character started a new word after one already read.
    bool Leer(QChar c) {
        // For "FROM NM_CONTR C" the letters of FROM are dropped, NM_CONTR is collected, the blank
        // after it sets nueva, and the C replaces the text and answers true. What remains is the
        // last word: the alias if there is one, else the table.
        if (EsBlanco(c)) {
            if (!blanco) {
                blanco = true;
            } else if (palabra) {
                nueva = true;
            }
            return false;
        }
        if (!blanco) {
            return false;
        }
        if (nueva) {
            texto = c;
            nueva = false;
            return true;
        }
        texto += c;
        palabra = true;
        return false;
    }
};

} // namespace

QString Corto(const QString& texto) {
    return texto.left(kCorto);
}

// FExJoin and FExAlias are set here but not cleared, so the caller should pass a fresh analysis
// for each statement; a join left from an earlier one would remain.
void AnalizarSQL(const QString& pStSQL, TAnalisisSQL& analisis) {
    analisis.GStTabEmpr.clear();
    const qsizetype desde = pStSQL.indexOf(QStringLiteral("FROM"), 0, ci);
    QString from = desde < 0 ? QString() : pStSQL.mid(desde);
    const qsizetype where = from.indexOf(QStringLiteral("WHERE"), 0, ci);
    if (where >= 0) {
        // Cuts the conditions off, so that their commas and column names are not taken for tables
        // of the FROM list.
        from = from.left(where);
    }
    analisis.FBoBiEmple = from.contains(QStringLiteral("BI_EMPLE"), ci);
    analisis.FBoNmContr = from.contains(QStringLiteral("NM_CONTR"), ci);
    if (from.contains(QChar(u','))) {
        analisis.FExJoin = true;
    }
    // Reads up to the first comma, so just the first table counts. "FROM NM_CONTR C, BI_EMPLE E"
    // leaves "C" in GStTabEmpr and marks an alias; "FROM NM_CONTR" leaves the table name itself.
    TEscaneo tabla;
    for (QChar c : from) {
        if (c == QChar(u',')) {
            break;
        }
        if (tabla.Leer(c)) {
            analisis.FExAlias = true;
        }
    }
    analisis.GStTabEmpr = tabla.texto;
    // Without a join the select list is not needed: CargarCampos then names columns from the
    // dataset's fields.
    if (!analisis.FExJoin) {
        return;
    }
    analisis.FCampos.clear();
    TEscaneo item;
    // Closes one select item and readies the scan for the next. blanco is left set, because SELECT
    // stands before the first item alone.
    auto agregar = [&] {
        if (!item.texto.contains(QStringLiteral("DISTINCT"), ci)) {
            analisis.FCampos << item.texto;
        }
        item.texto.clear();
        item.palabra = false;
        item.nueva = false;
    };
    // The scan keeps the last word of each item. "SELECT DISTINCT A.COD_EMPL, B.NOM_EMPL X" gives
    // "A.COD_EMPL" and "X".
    for (QChar c : pStSQL.left(desde < 0 ? 0 : desde)) {
        if (c == QChar(u',')) {
            agregar();
        } else {
            item.Leer(c);
        }
    }
    // No comma follows the last item, so it is added here.
    agregar();
}

// The letter decides how Condicion writes the value: "S" as a quoted pattern, "D" as a quoted
// date, "I" as an unquoted number. Every other type, decimals included, counts as "I".
QString TipoQBE(rpc::FieldType tipo) {
    switch (tipo) {
    case rpc::FieldType::String:
        return QStringLiteral("S");
    case rpc::FieldType::Date:
    case rpc::FieldType::DateTime:
        return QStringLiteral("D");
    default:
        return QStringLiteral("I");
    }
}

// Changes excluir as well as returning the list: CAS_CONT leaves it when the dataset shows that
// field and enters it otherwise, so the caller's list stays changed after the call.
QList<TCampoQBE> CargarCampos(const QList<TCampoDataSet>& campos, const TAnalisisSQL& analisis,
                              QStringList& excluir, bool refrescar, bool auditor) {
    const QString casCont = QStringLiteral("CAS_CONT");
    const bool casContVisible = std::any_of(campos.begin(), campos.end(), [&](const TCampoDataSet& c) {
        return c.FieldName.compare(casCont, ci) == 0 && c.Visible;
    });
    if (casContVisible) {
        excluir.removeIf([&](const QString& e) { return e.compare(casCont, ci) == 0; });
    } else if (!excluir.contains(casCont, ci)) {
        excluir << casCont;
    }
    static const QStringList auditoria = {QStringLiteral("ACT_USUA"), QStringLiteral("ACT_HORA"),
                                          QStringLiteral("ACT_ESTA")};
    QList<TCampoQBE> lista;
    for (qsizetype i = 0; i < campos.size(); ++i) {
        const TCampoDataSet& campo = campos.at(i);
        const QString nombre = campo.FieldName.toUpper();
        // COD_EMPR is offered only when refrescar is set, and the audit columns only to an
        // auditor. Calculated and lookup fields are left out because the database has no column to
        // compare.
        if ((nombre == QLatin1String("COD_EMPR") && !refrescar) || campo.CalculadoOLookup ||
            excluir.contains(campo.FieldName.trimmed(), ci) || (!auditor && auditoria.contains(nombre))) {
            continue;
        }
        TCampoQBE d;
        // FCampos is matched by position, so i must count the skipped fields too, and the select
        // list must follow the dataset's field order. Past its end the field name serves. Without
        // a join, alias C and field COD_EMPL give "C.COD_EMPL".
        d.Campo = analisis.FExJoin    ? analisis.FCampos.value(i, campo.FieldName)
                  : analisis.FExAlias ? analisis.GStTabEmpr + QStringLiteral(".") + campo.FieldName
                                      : campo.FieldName;
        // The cut comes after the prefix is added, so the limit holds for the whole qualified
        // name.
        d.Campo = Corto(d.Campo);
        d.Descripcion = Corto(campo.DisplayLabel);
        d.Tipo = TipoQBE(campo.DataType);
        lista << d;
    }
    return lista;
}

// An empty code or "0" means no company filter. A tag of zero opens the WHERE and any other
// continues one. The code goes in unquoted, so it must be a number: code 5, tag 0 and alias C give
// " WHERE C.COD_EMPR = 5".
QString FiltroEmpresa(TConsulta consulta, const QString& codEmpr, int tag, const TAnalisisSQL& analisis) {
    if (codEmpr.isEmpty() || codEmpr == QLatin1String("0")) {
        return {};
    }
    const QString inicio = tag == 0 ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ");
    QString filtro;
    if (consulta == TConsulta::Join) {
        filtro = inicio + analisis.GStTabEmpr +
                 (tag == 0 ? QStringLiteral(".COD_EMPR =") : QStringLiteral(".COD_EMPR = ")) + codEmpr;
    } else if (analisis.FExJoin || analisis.FExAlias) {
        filtro = inicio + analisis.GStTabEmpr + QStringLiteral(".COD_EMPR = ") + codEmpr;
    } else {
        filtro = inicio + QStringLiteral("COD_EMPR = ") + codEmpr;
    }
    // The whole filter is put in capitals, the table or alias included.
    return filtro.toUpper();
}

// The filter brings its own leading blank, so the base can be trimmed before it. With no filter
// the base comes back unchanged, not even trimmed.
QString ConsultaConFiltro(const QString& base, const QString& filtro) {
    return filtro.isEmpty() ? base : base.trimmed() + filtro;
}

QString ConsultaSimple(const QString& base, const QString& filtro, const QString& criterios) {
    return ConsultaConFiltro(base, filtro).trimmed() + criterios;
}

const QStringList& ColumnasContrato() {
    static const QStringList columnas = {
        QStringLiteral("COD_CARG"), QStringLiteral("COD_CCOS"), QStringLiteral("COD_CENP"),
        QStringLiteral("COD_AREA"), QStringLiteral("COD_GPRO"), QStringLiteral("COD_TNOM"),
        QStringLiteral("TIP_CONT"), QStringLiteral("TIP_SALA"), QStringLiteral("FOR_PAGO"),
        QStringLiteral("COD_ARBO"), QStringLiteral("IDE_ARBO"), QStringLiteral("COD_NIV1"),
        QStringLiteral("COD_NIV2"), QStringLiteral("COD_NIV3"), QStringLiteral("COD_NIV4"),
        QStringLiteral("COD_NIV5"), QStringLiteral("COD_NIV6"), QStringLiteral("COD_NIV7"),
        QStringLiteral("RMT_NIVE"), QStringLiteral("FEC_INGR")};
    return columnas;
}

// Paired by position with filtros.Empleado, under the same rule as the contract columns.
const QStringList& ColumnasEmpleado() {
    static const QStringList columnas = {QStringLiteral("NOM_EMPL"), QStringLiteral("APE_EMPL"),
                                         QStringLiteral("TIP_DOCU"), QStringLiteral("COD_INTE"),
                                         QStringLiteral("SEX_EMPL"), QStringLiteral("NAC_IONA"),
                                         QStringLiteral("FEC_NACI"), QStringLiteral("EST_CIVI")};
    return columnas;
}

namespace {

// A list holding nothing but empty strings counts as no filter, which spares the statement a
// needless join.
bool AlgunValor(const QStringList& valores) {
    return std::any_of(valores.begin(), valores.end(), [](const QString& v) { return !v.isEmpty(); });
}

// The condition of a filter value, without the leading " AND ", with the reason when it cannot be used.
QString CondicionFiltro(const QString& tabla, const QString& columna, const QString& valor, QString* motivo) {
    // These columns are compared as patterns without regard to case: NOM_EMPL with ana% gives
    // (UPPER (BI_EMPLE.NOM_EMPL) LIKE UPPER ('ana%')).
    static const QStringList patrones = {
        QStringLiteral("COD_CARG"), QStringLiteral("TIP_CONT"), QStringLiteral("TIP_SALA"),
        QStringLiteral("FOR_PAGO"), QStringLiteral("IDE_ARBO"), QStringLiteral("NOM_EMPL"),
        QStringLiteral("APE_EMPL"), QStringLiteral("TIP_DOCU"), QStringLiteral("COD_INTE"),
        QStringLiteral("SEX_EMPL"), QStringLiteral("NAC_IONA"), QStringLiteral("EST_CIVI")};
    const QString columnaTabla = tabla + QStringLiteral(".") + columna;
    if (patrones.contains(columna)) {
        return QStringLiteral("(UPPER (") + columnaTabla + QStringLiteral(") LIKE UPPER (") +
               Comillas(valor) + QStringLiteral("))");
    }
    // A date that starts with a digit is quoted and compared for equality. One typed with an
    // operator in front goes on to the unquoted form below.
    const bool fecha = columna == QLatin1String("FEC_INGR") || columna == QLatin1String("FEC_NACI");
    if (EmpiezaConDigito(valor) && fecha) {
        return QStringLiteral("(") + columnaTabla + QStringLiteral("=") + Comillas(valor) +
               QStringLiteral(")");
    }
    // A leading digit means equality; otherwise the user supplies the operator. For COD_CCOS, 5
    // gives (NM_CONTR.COD_CCOS=5) and > 5 gives (NM_CONTR.COD_CCOS > 5). This is the one form that
    // can be refused, since the value is not quoted.
    const QString condicion = QStringLiteral("(") + columnaTabla +
                              (EmpiezaConDigito(valor) ? QStringLiteral("=") : QStringLiteral(" ")) + valor +
                              QStringLiteral(")");
    *motivo = MotivoSinComillas(valor, condicion);
    return condicion;
}

} // namespace

bool TFiltrosAdicionales::Usados() const {
    return FBoFiltroAdicionalContr || FBoFiltroAdicionalEmple || !FStValorIndicador.isEmpty();
}

// A refused value gives the same empty text as an empty one. ErrorFiltro tells the two apart, so
// it has to be asked before the statement is built.
QString AgregarFiltro(const QString& tabla, const QString& columna, const QString& valor) {
    if (valor.isEmpty()) {
        return {};
    }
    QString motivo;
    const QString condicion = CondicionFiltro(tabla, columna, valor, &motivo);
    return motivo.isEmpty() ? QStringLiteral(" AND ") + condicion : QString();
}

QString ErrorFiltro(const QString& columna, const QString& valor) {
    if (valor.isEmpty()) {
        return {};
    }
    QString motivo;
    // The outcome depends on the column and the value, so any plain table name will do; the
    // condition itself is dropped.
    CondicionFiltro(QStringLiteral("T"), columna, valor, &motivo);
    return motivo;
}

// Looks for the name inside the column text, because that may carry a prefix, as in "C.COD_EMPL".
bool TieneCampo(const QList<TCampoQBE>& campos, const QString& nombre) {
    return std::any_of(campos.begin(), campos.end(),
                       [&](const TCampoQBE& c) { return c.Campo.contains(nombre, ci); });
}

TConsultaJoin ConsultaJoin(const QString& base, const QString& filtroEmpresa, const QString& tabEmpr,
                           bool conNroCont, const TFiltrosAdicionales& filtros, const QString& criterios) {
    const qsizetype desde = base.indexOf(QStringLiteral("FROM"), 0, ci);
    // Further tables are added at the end of this text, so the base must finish with its FROM
    // list.
    QString from = desde < 0 ? QString() : base.mid(desde).trimmed();
    const QString primera = PrimeraTabla(from);
    // The name that qualifies the columns: the alias found by the analysis or, without one, the
    // first table.
    const QString q = tabEmpr.trimmed().isEmpty() ? primera : tabEmpr;
    QString joins;
    // The flag alone is not enough: some contract value must be filled in. An activity indicator
    // brings the contract table in by itself.
    const bool contrato = (filtros.FBoFiltroAdicionalContr && AlgunValor(filtros.Contrato)) ||
                          !filtros.FStValorIndicador.isEmpty();
    if (contrato) {
        // A table the base already names is not added again; naming it twice would make its
        // columns ambiguous.
        if (!from.contains(QStringLiteral("NM_CONTR"), ci)) {
            from += QStringLiteral(", NM_CONTR");
        }
        joins += QStringLiteral(" AND ");
        joins += QStringLiteral(" ") + q + QStringLiteral(".COD_EMPR = NM_CONTR.COD_EMPR AND");
        // With conNroCont each row is tied to its own contract; without it, to any contract of the
        // employee.
        joins += conNroCont ? QStringLiteral(" ") + q + QStringLiteral(".COD_EMPL = NM_CONTR.COD_EMPL AND") +
                                  QStringLiteral(" ") + q + QStringLiteral(".NRO_CONT = NM_CONTR.NRO_CONT")
                            : QStringLiteral(" ") + q + QStringLiteral(".COD_EMPL = NM_CONTR.COD_EMPL");
        if (filtros.FBoFiltroAdicionalContr) {
            for (qsizetype i = 0; i < ColumnasContrato().size(); ++i) {
                joins += AgregarFiltro(QStringLiteral("NM_CONTR"), ColumnasContrato().at(i),
                                       filtros.Contrato.value(i));
            }
        }
        QStringList letras;
        // Only these five letters can reach the IN list, in this order: the indicator "IA" gives
        // 'A','I'. Other characters are passed over, and if none matches there is no condition on
        // IND_ACTI.
        for (QChar letra : QStringLiteral("AIPJB")) {
            if (filtros.FStValorIndicador.contains(letra)) {
                letras << QStringLiteral("'") + letra + QStringLiteral("'");
            }
        }
        if (!letras.isEmpty()) {
            joins += QStringLiteral(" AND NM_CONTR.IND_ACTI in (") + letras.join(QChar(u',')) +
                     QStringLiteral(")");
        }
    }
    if (filtros.FBoFiltroAdicionalEmple && AlgunValor(filtros.Empleado)) {
        if (!from.contains(QStringLiteral("BI_EMPLE"), ci)) {
            from += QStringLiteral(", BI_EMPLE");
        }
        joins += QStringLiteral(" AND ");
        joins += QStringLiteral(" ") + q + QStringLiteral(".COD_EMPR = BI_EMPLE.COD_EMPR AND") +
                 QStringLiteral(" ") + q + QStringLiteral(".COD_EMPL = BI_EMPLE.COD_EMPL");
        for (qsizetype i = 0; i < ColumnasEmpleado().size(); ++i) {
            joins += AgregarFiltro(QStringLiteral("BI_EMPLE"), ColumnasEmpleado().at(i),
                                   filtros.Empleado.value(i));
        }
    }
    // Without a contract number the query first finds the employees. DISTINCT is there because one
    // with several contracts would come up several times.
    const QString select = conNroCont ? QStringLiteral("SELECT ") + q + QStringLiteral(".*")
                                      : QStringLiteral("SELECT DISTINCT ") + q + QStringLiteral(".COD_EMPL");
    TConsultaJoin consulta;
    // The joins begin with AND, so they need the WHERE that filtroEmpresa opens when built with
    // tag 0.
    consulta.inicial = select + QStringLiteral(" ") + from + QStringLiteral(" ") + filtroEmpresa +
                       QStringLiteral(" ") + joins;
    // Here the rows are already the wanted ones, so the criteria just follow.
    if (conNroCont) {
        consulta.final = consulta.inicial + QStringLiteral(" ") + criterios;
        return consulta;
    }
    const QString interna = QStringLiteral("( ") + consulta.inicial + QStringLiteral(")");
    // The outer query reads the first table again under the same name q, so the company filter and
    // the criteria fit it unchanged. The criteria go outside the parentheses because they may end
    // in an order by.
    consulta.final = QStringLiteral("SELECT ") + q + QStringLiteral(".* ") + QStringLiteral(" ") +
                     QStringLiteral("FROM ") + primera + QStringLiteral(" ") + q + QStringLiteral(" ") +
                     filtroEmpresa + QStringLiteral(" ") + QStringLiteral("AND ") + q +
                     QStringLiteral(".COD_EMPL IN ") + interna + QStringLiteral(" ") + criterios;
    return consulta;
}

// Gives a prefix with its dot, such as "NM_CONTR.", for a single table whose fields include
// COD_EMPL. A list with a comma gives none, since no one table could stand for all the columns.
QString TablaQBE(const QString& pStTabla, const QList<TCampoQBE>& campos) {
    if (pStTabla.contains(QChar(u','))) {
        return {};
    }
    return TieneCampo(campos, QStringLiteral("COD_EMPL")) ? pStTabla + QStringLiteral(".") : QString();
}

bool PatronFechaSinLlenar(const QString& celda, const QString& placeholder,
                          const QString& formatoAplicacion) {
    if (celda.trimmed().compare(placeholder.trimmed(), ci) == 0) {
        return true;
    }
    const QString texto = celda.toUpper();
    // Format letters count as unfilled when they touch a separator: "15/MM/2024" is incomplete
    // because of "/MM". Looking for the letters alone would also catch them inside ordinary words.
    for (QChar separador : Separadores(placeholder + formatoAplicacion)) {
        for (const char* letras : {"YY", "MM", "DD"}) {
            const QString doble = QLatin1String(letras);
            if (texto.contains(doble + separador) || texto.contains(separador + doble)) {
                return true;
            }
        }
    }
    return false;
}

namespace {

// The condition of one criteria row after its connector; or the reason it cannot be used.
QString Condicion(const TCampoQBE& fila, const QString& columna, QString* motivo) {
    static const QRegularExpression expresion(QStringLiteral("\\bexpr\\b\\s*?\\(.*\\)$"),
                                              QRegularExpression::CaseInsensitiveOption);
    // Removes the word expr and leaves the parentheses: "expr (A > B)" becomes " (A > B)", which
    // is trimmed before the group test.
    static const QRegularExpression palabra(QStringLiteral("\\bexpr\\b\\s*?"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression numero(QStringLiteral("^[0-9]+(\\.[0-9]+)?$"));
    const QString& c = fila.Expresion;
    const QString t = c.trimmed();
    auto sinComillas = [&](const QString& condicion) {
        *motivo = MotivoSinComillas(c, condicion);
        return condicion;
    };
    // Tested before the type, so any row may hold a free expression. The row's own column is not
    // added; the expression names its columns itself.
    if (expresion.match(t).hasMatch()) {
        return sinComillas(QString(t).remove(palabra));
    }
    const QString abre = QStringLiteral("(") + columna;
    if (fila.Tipo == QLatin1String("S")) {
        // NULL in capitals makes the text a condition: IS NULL gives (C.NOM_EMPL IS NULL). In
        // small letters it is searched for like any other text.
        if (c.contains(QStringLiteral("NULL"))) {
            return sinComillas(abre + QStringLiteral(" ") + c + QStringLiteral(")"));
        }
        return abre + QStringLiteral(" like ") + Comillas(c) + QStringLiteral(")");
    }
    // For dates and numbers, a value without a leading digit must bring its operator: > 100 gives
    // (C.VAL > 100).
    if (!EmpiezaConDigito(c)) {
        return sinComillas(abre + QStringLiteral(" ") + c + QStringLiteral(")"));
    }
    if (fila.Tipo == QLatin1String("D")) {
        return abre + QStringLiteral(" = ") + Comillas(c) + QStringLiteral(")");
    }
    // The value goes in unquoted, so it must be digits with at most one decimal point: 1.5 is
    // accepted, 1,5 and "10 or 1=1" are not. The condition is still returned, but AsignarSQL drops
    // it once a reason is set.
    if (!numero.match(t).hasMatch()) {
        *motivo = QStringLiteral("un valor que empieza por un dígito debe ser un número.");
    }
    return abre + QStringLiteral("=") + c + QStringLiteral(")");
}

// Takes the table with or without its dot: "T1" and "T1." both give "T1.", and an empty text or a
// lone dot gives no prefix.
QString Prefijo(const QString& tabla) {
    const QString t = tabla.trimmed();
    if (t.isEmpty() || t == QLatin1String(".")) {
        return {};
    }
    return tabla.contains(QChar(u'.')) ? tabla : tabla + QStringLiteral(".");
}

QString Orden(const QStringList& orden, const QString& prefijo) {
    QStringList partes;
    for (const QString& entrada : orden) {
        QString columna;
        QString sentido;
        if (entrada.endsWith(QStringLiteral("- ASC"))) {
            // Six characters go, one more than the ending itself, to take the blank before the
            // dash: "COD_EMPL - ASC" leaves "COD_EMPL". The descending case takes seven for the
            // same reason.
            columna = entrada.left(entrada.size() - 6);
            sentido = QStringLiteral(" ASC");
        } else if (entrada.endsWith(QStringLiteral("- DESC"))) {
            columna = entrada.left(entrada.size() - 7);
            sentido = QStringLiteral(" DESC");
        } else {
            // An entry with neither ending has no chosen direction and stays out of the order.
            continue;
        }
        partes << (columna.contains(QChar(u'.')) ? columna : prefijo + columna) + sentido;
    }
    return partes.isEmpty() ? QString() : QStringLiteral(" order by ") + partes.join(QChar(u','));
}

} // namespace

// Works through the rows in order and stops at the first that cannot be used, giving its index and
// a message for the user. The text starts with a blank, so it can be put straight behind a
// statement.
TCriterios AsignarSQL(const TEntradaCriterios& entrada) {
    TCriterios resultado;
    const QString prefijo = Prefijo(entrada.tabla);
    bool where = false;
    for (qsizetype r = 0; r < entrada.filas.size(); ++r) {
        const TCampoQBE& fila = entrada.filas.at(r);
        const QString& c = fila.Expresion;
        // A cell that still shows the session's date format has not been filled in, so it is
        // skipped like an empty one.
        if (c.isEmpty() || c.compare(entrada.formatoSesion, ci) == 0) {
            continue;
        }
        QString motivo;
        QString condicion;
        if (fila.Tipo == QLatin1String("D") &&
            PatronFechaSinLlenar(c, entrada.formatoSesion, entrada.formatoAplicacion)) {
            motivo = QStringLiteral("la fecha no está completa.");
        } else {
            const QString columna = fila.Campo.contains(QChar(u'.')) ? fila.Campo : prefijo + fila.Campo;
            condicion = Condicion(fila, columna, &motivo);
        }
        if (!motivo.isEmpty()) {
            // Drops the conditions gathered so far; a statement with part of the criteria would
            // return more rows than the user asked for.
            resultado.sql.clear();
            resultado.filaError = static_cast<int>(r);
            resultado.error =
                QStringLiteral("El criterio del campo %1 no se puede usar: %2").arg(fila.Descripcion, motivo);
            return resultado;
        }
        // With clausWhere 1 the first row used opens the where and later ones continue with and;
        // skipped rows do not count. With any other value the statement must already have its
        // WHERE, as each row starts with and.
        QString conector = QStringLiteral(" and ");
        if (entrada.clausWhere == 1 && !where) {
            resultado.sql += QStringLiteral(" where ");
            conector = QStringLiteral(" ");
            where = true;
        }
        resultado.sql += conector + condicion;
    }
    // Added even when no row had a criterion, so an order can be asked for by itself.
    resultado.sql += Orden(entrada.orden, prefijo);
    return resultado;
}

QString ErrorNombreConsulta(const QString& nombre) {
    const QString t = nombre.trimmed();
    static const QString invalidos = QStringLiteral("\\/:*?\"<>|");
    // ".." is refused anywhere in the name, so "a..b" fails too, while a single dot inside a name
    // is accepted.
    const bool malo = t.isEmpty() || t.contains(QStringLiteral("..")) || t == QLatin1String(".") ||
                      std::any_of(t.begin(), t.end(), [](QChar c) {
                          return invalidos.contains(c) || c.category() == QChar::Other_Control;
                      });
    if (!malo) {
        return {};
    }
    return QStringLiteral("El nombre de consulta \"%1\" no es válido: no puede quedar vacío ni contener "
                          "\\ / : * ? \" < > | o \"..\".")
        .arg(nombre);
}

// Pads to at least three digits: 7 gives SQL007, and 1000 gives SQL1000 without being cut.
QString NombreConsulta(int numero) {
    return QStringLiteral("SQL") + QStringLiteral("%1").arg(numero, 3, 10, QChar(u'0'));
}

} // namespace qbe
