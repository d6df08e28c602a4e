/*
 * Maps registry keys onto nested QSettings groups. Each operation of the store opens a Session of
 * its own, walks down to the key with enter, and works on the group it then stands in. Changes end
 * in commit, which turns a failed save into an error. The typed readers of the base class rest on
 * the virtual readValue alone, so they work over any store.
 */
#include "platform/core/RegistryStore.h"

#include <QSettings>
#include <optional>

namespace zb {

namespace {

// QSettings cannot hold an empty key name; the registry's unnamed (default) value is kept under "@", the
// name .reg files give it.
const QString kDefaultValueName = QStringLiteral("@");

// Empty parts are dropped, so leading, trailing and doubled backslashes do not matter:
// "\SOFTWARE\ZELVAR" gives SOFTWARE and ZELVAR, while "" and "\" give no parts at all, which means
// the root.
QStringList keyParts(const QString& key) {
    return key.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

QString storedName(const QString& name) {
    return name.isEmpty() ? kDefaultValueName : name;
}

// Gives back the spelling found in the list rather than the one asked for, because callers hand it
// on to QSettings, whose own matching can depend on case. Of names that differ only in case, the
// first listed wins.
std::optional<QString> findName(const QStringList& names, const QString& wanted) {
    for (const QString& name : names) {
        if (name.compare(wanted, Qt::CaseInsensitive) == 0) {
            return name;
        }
    }
    return std::nullopt;
}

// Opens the settings positioned at a key, with every level matched without regard to case. Levels that do
// not exist keep the spelling asked for, so a write creates them as given.
class Session {
public:
    explicit Session(const QString& fileName)
        : m_settings(fileName.isEmpty()
                         ? std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                       QStringLiteral("Zelvar"), QStringLiteral("Registro"))
                         : std::make_unique<QSettings>(fileName, QSettings::IniFormat)) {}

    // True when every level of the key exists.
    bool enter(const QString& key) {
        bool exists = true;
        for (const QString& part : keyParts(key)) {
            // After the first missing level nothing below is looked up, but the remaining levels
            // are still entered. With only SOFTWARE stored, "software\New" enters SOFTWARE, then
            // New, and returns false.
            const auto found = exists ? findName(m_settings->childGroups(), part) : std::nullopt;
            exists = found.has_value();
            m_settings->beginGroup(found.value_or(part));
        }
        return exists;
    }

    // Looks in the group the session stands in, so enter must come first. An empty name is
    // searched for as "@".
    std::optional<QString> valueName(const QString& name) const {
        return findName(m_settings->childKeys(), storedName(name));
    }

    QSettings& settings() { return *m_settings; }

    Result<void> commit() {
        // Saving here, rather than leaving it to the QSettings destructor, is what lets a failure
        // show in status and reach the caller.
        m_settings->sync();
        if (m_settings->status() != QSettings::NoError) {
            return Error{QStringLiteral("No se pudo guardar el registro en %1").arg(m_settings->fileName())};
        }
        return {};
    }

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace

std::unique_ptr<RegistryStore> RegistryStore::createDefault() {
    return std::make_unique<SettingsRegistryStore>();
}

QString RegistryStore::readString(const QString& key, const QString& name,
                                  const QString& defaultValue) const {
    const QVariant value = readValue(key, name);
    return value.isValid() ? value.toString() : defaultValue;
}

int RegistryStore::readInteger(const QString& key, const QString& name, int defaultValue) const {
    bool ok = false;
    // An invalid QVariant does not convert either, so a missing value and one that is not a number
    // both give the default.
    const int value = readValue(key, name).toInt(&ok);
    return ok ? value : defaultValue;
}

Result<int> RegistryStore::readIntegerValue(const QString& key, const QString& name) const {
    const QVariant value = readValue(key, name);
    if (!value.isValid()) {
        return Error{QStringLiteral("No se pudo obtener el dato de '%1'").arg(name)};
    }
    bool ok = false;
    // Text is trimmed before conversion: " 42 " gives 42, while "4x" or blank text leaves ok false
    // and ends in the type error below.
    const int number = value.metaType().id() == QMetaType::QString ? value.toString().trimmed().toInt(&ok)
                                                                   : value.toInt(&ok);
    if (!ok) {
        return Error{QStringLiteral("Tipo de dato inválido para '%1'").arg(name)};
    }
    return number;
}

SettingsRegistryStore::SettingsRegistryStore() = default;

SettingsRegistryStore::SettingsRegistryStore(QString fileName) : m_fileName(std::move(fileName)) {}

bool SettingsRegistryStore::keyExists(const QString& key) const {
    Session session(m_fileName);
    return session.enter(key);
}

bool SettingsRegistryStore::valueExists(const QString& key, const QString& name) const {
    Session session(m_fileName);
    return session.enter(key) && session.valueName(name).has_value();
}

QVariant SettingsRegistryStore::readValue(const QString& key, const QString& name) const {
    Session session(m_fileName);
    if (!session.enter(key)) {
        return {};
    }
    const auto stored = session.valueName(name);
    return stored ? session.settings().value(*stored) : QVariant();
}

QStringList SettingsRegistryStore::valueNames(const QString& key) const {
    Session session(m_fileName);
    if (!session.enter(key)) {
        return {};
    }
    QStringList names = session.settings().childKeys();
    for (QString& name : names) {
        // Turns the stored "@" back into the empty name, the form in which callers ask for the
        // default value.
        if (name == kDefaultValueName) {
            name.clear();
        }
    }
    return names;
}

QStringList SettingsRegistryStore::subKeys(const QString& key) const {
    Session session(m_fileName);
    return session.enter(key) ? session.settings().childGroups() : QStringList();
}

Result<void> SettingsRegistryStore::writeValue(const QString& key, const QString& name,
                                               const QVariant& value) {
    // QSettings separates groups with '/', so a slash inside a part would add levels that enter
    // does not match one by one. A key without parts would put the value at the root.
    if (keyParts(key).isEmpty() || key.contains(QLatin1Char('/'))) {
        return Error{QStringLiteral("Clave de registro inválida: \"%1\"").arg(key)};
    }
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) {
        return Error{QStringLiteral("Nombre de valor de registro inválido: \"%1\"").arg(name)};
    }
    Session session(m_fileName);
    // The result does not matter here: missing levels are entered as spelt, and setValue creates
    // them.
    session.enter(key);
    // An existing value keeps its stored spelling, so writing "path" over "Path" replaces it
    // instead of adding a second value.
    session.settings().setValue(session.valueName(name).value_or(storedName(name)), value);
    return session.commit();
}

Result<void> SettingsRegistryStore::deleteValue(const QString& key, const QString& name) {
    Session session(m_fileName);
    if (!session.enter(key)) {
        return {};
    }
    const auto stored = session.valueName(name);
    if (!stored) {
        return {};
    }
    session.settings().remove(*stored);
    return session.commit();
}

Result<void> SettingsRegistryStore::deleteKey(const QString& key) {
    const QStringList parts = keyParts(key);
    if (parts.isEmpty()) {
        return Error{QStringLiteral("Clave de registro inválida: \"%1\"").arg(key)};
    }
    Session session(m_fileName);
    // The key is removed from its parent, since remove takes a name relative to the current group:
    // for "\A\B\C" the session stands in A\B and removes C. With a single part the parent is
    // empty, and enter stays at the root and returns true.
    QStringList parent = parts;
    const QString leaf = parent.takeLast();
    if (!session.enter(parent.join(QLatin1Char('\\')))) {
        return {};
    }
    const auto stored = findName(session.settings().childGroups(), leaf);
    if (!stored) {
        return {};
    }
    session.settings().remove(*stored);
    return session.commit();
}

} // namespace zb
