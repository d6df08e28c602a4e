/*
 * Exercises a registry-like tree of keys and named values kept in a settings file. Callers use
 * backslash paths in any letter case, and the store matches them to what is already written while
 * keeping the first spelling. Each test opens its store on a file in its own temporary folder, and
 * some open a second store on the same file to prove that the data was written. Writes and
 * deletions return a result that tells success from refusal, while the plain reads fall back to a
 * default.
 */
#include "platform/core/RegistryStore.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using zb::SettingsRegistryStore;

namespace {

const QString kKey = QStringLiteral("\\SOFTWARE\\ZELVAR\\ZBrunal");

// GoogleTest builds a new fixture for each test, so every test starts with an empty folder and no
// settings file; no test can rely on keys written by another.
class RegistryStoreTest : public ::testing::Test {
protected:
    QString file() const { return m_dir.filePath(QStringLiteral("registro.conf")); }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(RegistryStoreTest, WritesCreateKeysAndReadsIgnoreCase) {
    SettingsRegistryStore store(file());
    EXPECT_FALSE(store.keyExists(kKey));
    ASSERT_TRUE(store.writeValue(kKey, QStringLiteral("UltimaEmpresa"), QStringLiteral("7")));
    ASSERT_TRUE(store.writeValue(kKey, QStringLiteral("Ancho"), 640));

    // Nothing was written directly under this key; it exists because ZBrunal lies below it.
    EXPECT_TRUE(store.keyExists(QStringLiteral("\\software\\zelvar")));
    // A missing leading backslash and an extra trailing one name the same key.
    EXPECT_TRUE(store.keyExists(QStringLiteral("SOFTWARE\\Zelvar\\zbrunal\\")));
    EXPECT_EQ(
        store.readString(QStringLiteral("\\Software\\Zelvar\\ZBRUNAL"), QStringLiteral("ultimaempresa")),
        QStringLiteral("7"));
    EXPECT_EQ(store.readInteger(kKey, QStringLiteral("ANCHO")), 640);
    EXPECT_EQ(store.readString(kKey, QStringLiteral("Falta"), QStringLiteral("def")), QStringLiteral("def"));
    EXPECT_EQ(store.readInteger(kKey, QStringLiteral("Falta"), -1), -1);
    // A missing key gives an invalid QVariant, so a caller can tell it from a stored empty text.
    EXPECT_FALSE(store.readValue(QStringLiteral("\\SOFTWARE\\OTRA"), QStringLiteral("Ancho")).isValid());
    // The listing holds names of one level only, without the path, in the case used when the key
    // was created.
    EXPECT_EQ(store.subKeys(QStringLiteral("\\SOFTWARE\\ZELVAR")), QStringList{QStringLiteral("ZBrunal")});
}

TEST_F(RegistryStoreTest, RewritingAValueKeepsItsSpellingAndOneEntry) {
    SettingsRegistryStore store(file());
    ASSERT_TRUE(store.writeValue(kKey, QStringLiteral("Ruta"), QStringLiteral("a")));
    // Both the path and the name differ in case from the first write. The new text must replace
    // "a" under the name Ruta, since a second entry RUTA would leave later reads with two
    // candidates.
    ASSERT_TRUE(store.writeValue(QStringLiteral("\\software\\zelvar\\zbrunal"), QStringLiteral("RUTA"),
                                 QStringLiteral("b")));
    EXPECT_EQ(store.valueNames(kKey), QStringList{QStringLiteral("Ruta")});
    EXPECT_EQ(store.readString(kKey, QStringLiteral("ruta")), QStringLiteral("b"));
    EXPECT_EQ(store.subKeys(QStringLiteral("\\SOFTWARE")), QStringList{QStringLiteral("ZELVAR")});
}

TEST_F(RegistryStoreTest, ValuesSurviveANewStoreAndTheDefaultValueHasNoName) {
    {
        SettingsRegistryStore store(file());
        // A null name addresses the key's default value, which valueNames lists later as an empty
        // name.
        ASSERT_TRUE(store.writeValue(kKey, QString(), QStringLiteral("predeterminado")));
        // The backslash and the non-ASCII letter have to survive the escaping and encoding of the
        // settings file.
        ASSERT_TRUE(store.writeValue(kKey, QStringLiteral("Texto"), QStringLiteral("con \\ barra y ñ")));
    }
    SettingsRegistryStore again(file());
    EXPECT_EQ(again.readString(kKey, QString()), QStringLiteral("predeterminado"));
    EXPECT_EQ(again.readString(kKey, QStringLiteral("texto")), QStringLiteral("con \\ barra y ñ"));
    EXPECT_TRUE(again.valueNames(kKey).contains(QString()));
}

TEST_F(RegistryStoreTest, DeletingValuesAndKeys) {
    SettingsRegistryStore store(file());
    ASSERT_TRUE(store.writeValue(kKey, QStringLiteral("A"), 1));
    ASSERT_TRUE(store.writeValue(kKey, QStringLiteral("B"), 2));
    // The subkey holds a value of its own, so that deleting the parent is seen to remove the whole
    // branch.
    ASSERT_TRUE(store.writeValue(kKey + QStringLiteral("\\Hija"), QStringLiteral("C"), 3));
    ASSERT_TRUE(store.deleteValue(kKey, QStringLiteral("a")));
    EXPECT_FALSE(store.valueExists(kKey, QStringLiteral("A")));
    EXPECT_TRUE(store.valueExists(kKey, QStringLiteral("B")));
    // Deleting what is not there counts as success, for values here and for keys at the end, so
    // callers need no check beforehand.
    ASSERT_TRUE(store.deleteValue(kKey, QStringLiteral("NoExiste")));
    ASSERT_TRUE(store.deleteKey(QStringLiteral("\\software\\zelvar\\zbrunal")));
    EXPECT_FALSE(store.keyExists(kKey));
    EXPECT_FALSE(store.keyExists(kKey + QStringLiteral("\\Hija")));
    // A key exists while it holds a value or a subkey: the settings file keeps no empty groups.
    EXPECT_FALSE(store.keyExists(QStringLiteral("\\SOFTWARE\\ZELVAR")));
    ASSERT_TRUE(store.deleteKey(QStringLiteral("\\NO\\EXISTE")));
}

TEST_F(RegistryStoreTest, RefusesNamesTheStoreCannotHold) {
    SettingsRegistryStore store(file());
    // A lone backslash leaves no key name once the separators are gone, and a value cannot be
    // written without a key.
    EXPECT_FALSE(store.writeValue(QStringLiteral("\\"), QStringLiteral("A"), 1).ok());
    // The slash separates groups in QSettings, so "A/B" would become two levels instead of one
    // name; the same holds for the value name below.
    EXPECT_FALSE(store.writeValue(QStringLiteral("\\A/B"), QStringLiteral("A"), 1).ok());
    EXPECT_FALSE(store.writeValue(kKey, QStringLiteral("a/b"), 1).ok());
    EXPECT_FALSE(store.deleteKey(QString()).ok());
    // The key in the third write was valid and only the value name was not, so the refusal must
    // come before anything is created.
    EXPECT_FALSE(store.keyExists(kKey));
}

TEST_F(RegistryStoreTest, TheDefaultStoreUsesTheUsersNativeSettings) {
    // setPath affects only QSettings objects made afterwards, so it has to precede createDefault;
    // otherwise the test would write into the real settings of the user running it.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
    const auto store = zb::RegistryStore::createDefault();
    ASSERT_TRUE(store->writeValue(kKey, QStringLiteral("Prueba"), QStringLiteral("sí")));
    // The store is still open here. QSettings objects on the same file within one process see each
    // other's changes, so no explicit sync is needed.
    QSettings native(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Zelvar"),
                     QStringLiteral("Registro"));
    // Confirms that the redirection took hold before the value is looked up.
    EXPECT_TRUE(native.fileName().startsWith(m_dir.path()));
    EXPECT_EQ(native.value(QStringLiteral("SOFTWARE/ZELVAR/ZBrunal/Prueba")).toString(),
              QStringLiteral("sí"));
}

TEST_F(RegistryStoreTest, AnIntegerThatMustBeThere) {
    const QString key = QStringLiteral("\\SOFTWARE\\ZELVAR\\CIERRE");
    {
        SettingsRegistryStore store(file());
        ASSERT_TRUE(store.writeValue(key, QStringLiteral("HANDLE"), 4321));
        // Text that is no number makes the conversion fail, which has to be reported apart from a
        // missing value.
        ASSERT_TRUE(store.writeValue(key, QStringLiteral("ADMON"), QStringLiteral("no es número")));
        const auto handle = store.readIntegerValue(key, QStringLiteral("handle"));
        ASSERT_TRUE(handle.ok());
        EXPECT_EQ(handle.value(), 4321);
    }
    // Read back from the file, where the integer became text.
    SettingsRegistryStore store(file());
    // The text "4321" must convert back to the number, so a caller need not know whether the value
    // has been through the file.
    EXPECT_EQ(store.readIntegerValue(key, QStringLiteral("HANDLE")).value(), 4321);
    const auto admon = store.readIntegerValue(key, QStringLiteral("ADMON"));
    ASSERT_FALSE(admon.ok());
    EXPECT_EQ(admon.error(), QString::fromUtf8("Tipo de dato inválido para 'ADMON'"));
    // The key exists and only the value is missing; the error names the value asked for.
    const auto missing = store.readIntegerValue(key, QStringLiteral("OTRO"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), QStringLiteral("No se pudo obtener el dato de 'OTRO'"));
}
