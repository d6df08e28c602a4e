#include "lookup/LupaText.h"

#include <optional>

namespace lupa {

namespace {

struct TPosicion {
    qsizetype linea = 0;
    qsizetype columna = 0;
};

bool CaracterDeNombre(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') || c == QLatin1Char('#');
}

// Walks the statement's words that stand outside quotes, comments and parentheses, line by line; a quote or
// a comment may run on over several lines.
class TRecorrido {
public:
    explicit TRecorrido(const QStringList& lineas) : FLineas(lineas) {}

    // The position of the first such word that is one of the given ones (upper case), from a position on.
    std::optional<TPosicion> Buscar(const QStringList& palabras, TPosicion desde) {
        for (qsizetype l = desde.linea; l < FLineas.size(); ++l) {
            const QString& texto = FLineas.at(l);
            qsizetype i = l == desde.linea ? desde.columna : 0;
            while (i < texto.size()) {
                if (const qsizetype fin = Saltar(texto, i); fin != i) {
                    i = fin;
                    continue;
                }
                const QChar c = texto.at(i);
                if (c == QLatin1Char('(')) {
                    ++FNivel;
                } else if (c == QLatin1Char(')')) {
                    --FNivel;
                } else if (CaracterDeNombre(c)) {
                    qsizetype j = i;
                    while (j < texto.size() && CaracterDeNombre(texto.at(j))) {
                        ++j;
                    }
                    if (FNivel == 0 && palabras.contains(texto.mid(i, j - i).toUpper())) {
                        return TPosicion{l, i};
                    }
                    i = j;
                    continue;
                }
                ++i;
            }
            FComentarioLinea = false;
        }
        return std::nullopt;
    }

private:
    // Past a quoted text or a comment that starts (or goes on) at i; i itself when there is none.
    qsizetype Saltar(const QString& texto, qsizetype i) {
        if (FComentarioLinea) {
            return texto.size();
        }
        if (FComentarioBloque) {
            const qsizetype fin = texto.indexOf(QLatin1String("*/"), i);
            FComentarioBloque = fin < 0;
            return fin < 0 ? texto.size() : fin + 2;
        }
        if (!FComilla.isNull()) {
            const qsizetype fin = texto.indexOf(FComilla, i);
            if (fin < 0) {
                return texto.size();
            }
            FComilla = QChar();
            return fin + 1; // a doubled quote closes and opens again
        }
        const QChar c = texto.at(i);
        const QChar siguiente = i + 1 < texto.size() ? texto.at(i + 1) : QChar();
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            FComilla = c;
            return Saltar(texto, i + 1);
        }
        if (c == QLatin1Char('-') && siguiente == QLatin1Char('-')) {
            FComentarioLinea = true;
            return texto.size();
        }
        if (c == QLatin1Char('/') && siguiente == QLatin1Char('*')) {
            FComentarioBloque = true;
            return Saltar(texto, i + 2);
        }
        return i;
    }

    const QStringList& FLineas;
    int FNivel = 0;
    QChar FComilla;
    bool FComentarioLinea = false;
    bool FComentarioBloque = false;
};

const QStringList& FinDeWhere() {
    static const QStringList palabras{QStringLiteral("GROUP"),     QStringLiteral("HAVING"),
                                      QStringLiteral("ORDER"),     QStringLiteral("UNION"),
                                      QStringLiteral("INTERSECT"), QStringLiteral("EXCEPT"),
                                      QStringLiteral("LIMIT")};
    return palabras;
}

} // namespace

QString ColumnaClave(const QString& pStAliasField, const QString& pStVariable) {
    const QString alias = pStAliasField.trimmed();
    const QString columna = pStVariable.trimmed();
    return alias.isEmpty() ? columna : alias + QLatin1Char('.') + columna;
}

QStringList ConsultaValidacion(const QStringList& pSlSQL, const QString& pStCondicion) {
    QStringList lineas = pSlSQL;
    TRecorrido recorrido(lineas);
    const std::optional<TPosicion> where = recorrido.Buscar({QStringLiteral("WHERE")}, {});
    if (!where) {
        TRecorrido resto(lineas);
        if (const std::optional<TPosicion> fin = resto.Buscar(FinDeWhere(), {})) {
            lineas[fin->linea].insert(fin->columna,
                                      QStringLiteral("WHERE ") + pStCondicion + QLatin1Char(' '));
        } else {
            lineas << QStringLiteral("WHERE ") + pStCondicion;
        }
        return lineas;
    }
    const TPosicion despues{where->linea, where->columna + 5};
    // The end is found before anything is inserted, so both positions refer to the original lines.
    if (const std::optional<TPosicion> fin = recorrido.Buscar(FinDeWhere(), despues)) {
        lineas[fin->linea].insert(fin->columna, QStringLiteral(") "));
    } else if (lineas.last().contains(QLatin1String("--"))) {
        lineas << QStringLiteral(")"); // the last line may end in a comment
    } else {
        lineas.last() += QLatin1Char(')');
    }
    lineas[despues.linea].insert(despues.columna, QLatin1Char(' ') + pStCondicion + QStringLiteral(" and ("));
    return lineas;
}

} // namespace lupa
