#pragma once
// The current user's registry (HKEY_CURRENT_USER) as the suite uses it: keys are paths written with
// backslashes ("\SOFTWARE\ZELVAR\ZBrunal"), and key and value names match without regard to case. The real
// store keeps them in a per-user settings file (QSettings native format); tests point it at a file of their
// own or replace the store through Platform. Unlike the registry, a key exists only while it holds a value
// or a subkey (settings files keep no empty groups); the suite only reads and writes values, so this shows
// only after a key's last value is deleted.
#include "platform/core/Result.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace zb {

class RegistryStore {
public:
    virtual ~RegistryStore() = default;
    static std::unique_ptr<RegistryStore> createDefault();

    virtual bool keyExists(const QString& key) const = 0;
    virtual bool valueExists(const QString& key, const QString& name) const = 0;
    // The stored value, or an invalid QVariant when the key or the value does not exist.
    virtual QVariant readValue(const QString& key, const QString& name) const = 0;
    // The names of the values and of the subkeys of a key, as they are spelt in the store.
    virtual QStringList valueNames(const QString& key) const = 0;
    virtual QStringList subKeys(const QString& key) const = 0;
    // Writing creates the key and its parents as needed.
    [[nodiscard]] virtual Result<void> writeValue(const QString& key, const QString& name,
                                                  const QVariant& value) = 0;
    // Deleting what does not exist succeeds. Deleting a key deletes its values and subkeys.
    [[nodiscard]] virtual Result<void> deleteValue(const QString& key, const QString& name) = 0;
    [[nodiscard]] virtual Result<void> deleteKey(const QString& key) = 0;

    QString readString(const QString& key, const QString& name, const QString& defaultValue = {}) const;
    int readInteger(const QString& key, const QString& name, int defaultValue = 0) const;
    // An integer value that must be there: a missing value or one that is not a whole number is an error,
    // as reading an integer from the registry is. The store keeps values as text once written to its file,
    // so a text holding a whole number counts as an integer.
    Result<int> readIntegerValue(const QString& key, const QString& name) const;
};

// The store over QSettings. The default constructor uses the user's settings of organisation "Zelvar",
// application "Registro"; the other one a settings file of the caller's choice.
class SettingsRegistryStore : public RegistryStore {
public:
    SettingsRegistryStore();
    explicit SettingsRegistryStore(QString fileName);

    bool keyExists(const QString& key) const override;
    bool valueExists(const QString& key, const QString& name) const override;
    QVariant readValue(const QString& key, const QString& name) const override;
    QStringList valueNames(const QString& key) const override;
    QStringList subKeys(const QString& key) const override;
    Result<void> writeValue(const QString& key, const QString& name, const QVariant& value) override;
    Result<void> deleteValue(const QString& key, const QString& name) override;
    Result<void> deleteKey(const QString& key) override;

private:
    QString m_fileName; // empty: the native per-user location
};

} // namespace zb
