#include "lookup/LupaText.h"

#include "sql/SqlLexer.h"
#include <optional>

namespace lupa {

namespace {

const char* const kFinDeWhere[] = {"GROUP", "HAVING", "ORDER", "UNION", "INTERSECT", "EXCEPT", "LIMIT"};

bool FinDeWhere(const zb::SqlToken& token) {
    for (const char* palabra : kFinDeWhere) {
        if (token.isWord(palabra)) {
            return true;
        }
    }
    return false;
}

// The offsets in the text of the statement's WHERE and of the end of its WHERE clause (or, without a WHERE,
// of the clause a WHERE must come before), both outside quotes, comments and parentheses.
struct TClausula {
    std::optional<qsizetype> where;
    std::optional<qsizetype> fin;
};

TClausula BuscarClausula(const QString& texto) {
    TClausula clausula;
    int nivel = 0;
    qsizetype posicion = 0;
    for (const zb::SqlToken& token : zb::tokenizeSql(texto, zb::SqlEngine::Suite)) {
        if (token.isPunct("(")) {
            ++nivel;
        } else if (token.isPunct(")")) {
            --nivel;
        } else if (nivel == 0 && !clausula.where && token.isWord("WHERE")) {
            clausula.where = posicion;
        } else if (nivel == 0 && FinDeWhere(token)) {
            clausula.fin = posicion;
            break;
        }
        posicion += token.text.size();
    }
    return clausula;
}

// A text offset as a line and a column of the lines the text was joined from.
struct TPosicion {
    qsizetype linea = 0;
    qsizetype columna = 0;
};

TPosicion Posicion(const QStringList& lineas, qsizetype offset) {
    TPosicion p;
    while (p.linea < lineas.size() - 1 && offset > lineas.at(p.linea).size()) {
        offset -= lineas.at(p.linea).size() + 1;
        ++p.linea;
    }
    p.columna = offset;
    return p;
}

void Insertar(QStringList& lineas, qsizetype offset, const QString& texto) {
    const TPosicion p = Posicion(lineas, offset);
    lineas[p.linea].insert(p.columna, texto);
}

} // namespace

QString ColumnaClave(const QString& pStAliasField, const QString& pStVariable) {
    const QString alias = pStAliasField.trimmed();
    const QString columna = pStVariable.trimmed();
    return alias.isEmpty() ? columna : alias + QLatin1Char('.') + columna;
}

QStringList ConsultaValidacion(const QStringList& pSlSQL, const QString& pStCondicion) {
    QStringList lineas = pSlSQL;
    if (lineas.isEmpty()) {
        lineas << QString();
    }
    const TClausula clausula = BuscarClausula(lineas.join(QLatin1Char('\n')));
    if (!clausula.where) {
        if (clausula.fin) {
            Insertar(lineas, *clausula.fin, QStringLiteral("WHERE ") + pStCondicion + QLatin1Char(' '));
        } else {
            lineas << QStringLiteral("WHERE ") + pStCondicion;
        }
        return lineas;
    }
    // The end first, so that the offset of the WHERE still holds.
    if (clausula.fin) {
        Insertar(lineas, *clausula.fin, QStringLiteral(") "));
    } else if (lineas.last().contains(QLatin1String("--"))) {
        lineas << QStringLiteral(")"); // the last line may end in a comment
    } else {
        lineas.last() += QLatin1Char(')');
    }
    Insertar(lineas, *clausula.where + 5, QLatin1Char(' ') + pStCondicion + QStringLiteral(" and ("));
    return lineas;
}

} // namespace lupa
