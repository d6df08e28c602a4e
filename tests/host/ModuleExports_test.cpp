// Drives libZBrunal.so as a foreign host does: dlopen, dlsym, plain C calls, COM strings allocated by the
// caller with the allocator library. Qt is only used to look at what the module did.
#include "host/CBrunal.h"
#include "support/ServerFixture.h"
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char16_t kCaption[] = u"GESTION Y ADMON. DE REC. HUMANOS - Cierre de Evaluaciones";

struct Allocator {
    ZbBSTR (*alloc)(const ZbOleChar*) = nullptr;
    void (*free)(ZbBSTR) = nullptr;
    uint32_t (*len)(const ZbOleChar*) = nullptr;
};

struct Module {
    ZbFnZNiLoadDll load = nullptr;
    ZbFnZNiLoadDllW loadW = nullptr;
    ZbFnZNiUnLoadDll unload = nullptr;
    ZbFnCambiarAltura altura = nullptr;
    ZbFnCambiarTamano tamano = nullptr;
    ZbFnCambiarTamanoW tamanoW = nullptr;
    ZbFnGetServerBstr guidNet = nullptr, nameNet = nullptr, publicT = nullptr;
    ZbFnGetServerW guidNetW = nullptr, nameNetW = nullptr, publicTW = nullptr;
};

template <class F> void Resolve(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(library, name));
    ASSERT_NE(function, nullptr) << name;
}

// A counted string laid out by hand from its documented layout, as a constant (reference count -1) that the
// module must neither free nor keep.
template <std::size_t N> struct alignas(8) CountedLiteral {
    explicit CountedLiteral(const char16_t (&text)[N]) {
        for (std::size_t i = 0; i < N; ++i)
            chars[i] = text[i];
    }
    int32_t reserved = 0;
    uint16_t codePage = 1200;
    uint16_t elemSize = 2;
    int32_t refCount = -1;
    int32_t length = N - 1;
    char16_t chars[N];
};

class ModuleExports : public testing::Test {
protected:
    // The form logs in at load: a real server, registered in the suite folder of this test program as the
    // server of the module's connection (no Qt application may exist before the module makes its own).
    // Started on the first load, so that a death test's child starts none that would outlive it.
    static void StartServer() {
        if (server)
            return;
        server = new zbtest::ServerProcess;
        const zb::Result<void> started = server->start("sqlite");
        ASSERT_TRUE(started.ok()) << started.error().toStdString();
        suite = new QTemporaryDir;
        ASSERT_TRUE(QDir(suite->path()).mkpath(QStringLiteral("Version")));
        QFile registry(suite->filePath(QStringLiteral("Version/Servidores.ini")));
        ASSERT_TRUE(registry.open(QIODevice::WriteOnly));
        registry.write(QStringLiteral("[{DB885775-CB34-9C92-E173-E7276168CC7E}]\nName=ZBrunalBD.ZBrunal\n"
                                      "Address=%1:%2\n")
                           .arg(server->url().host())
                           .arg(server->url().port())
                           .toUtf8());
        registry.close();
        qputenv("ZELVAR_HOME", suite->path().toLocal8Bit());
        // One server for the whole program: the module keeps its suite folder once it has read it.
        struct StopServer : testing::Environment {
            void TearDown() override {
                delete server;
                server = nullptr;
                delete suite;
                suite = nullptr;
            }
        };
        testing::AddGlobalTestEnvironment(new StopServer);
    }
    static void SetUpTestSuite() {
        oleaut = dlopen(ZB_OLEAUT_SO, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(oleaut, nullptr) << dlerror();
        Resolve(oleaut, "ZbSysAllocString", bstr.alloc);
        Resolve(oleaut, "ZbSysFreeString", bstr.free);
        Resolve(oleaut, "ZbSysStringLen", bstr.len);
        library = dlopen(ZB_MODULE_SO, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        Resolve(library, "ZNiLoadDll", m.load);
        Resolve(library, "ZNiLoadDllW", m.loadW);
        Resolve(library, "ZNiUnLoadDll", m.unload);
        Resolve(library, "CambiarAltura", m.altura);
        Resolve(library, "CambiarTamano", m.tamano);
        Resolve(library, "CambiarTamanoW", m.tamanoW);
        Resolve(library, "getServerGuidNet", m.guidNet);
        Resolve(library, "getServerNameNet", m.nameNet);
        Resolve(library, "getServerPublicT", m.publicT);
        Resolve(library, "getServerGuidNetW", m.guidNetW);
        Resolve(library, "getServerNameNetW", m.nameNetW);
        Resolve(library, "getServerPublicTW", m.publicTW);
    }
    void TearDown() override {
        if (m.unload)
            m.unload();
    }

    // ZNiLoadDll with COM strings of the caller, freed by the caller after the call.
    ZbHWND Load() {
        StartServer();
        std::vector<ZbBSTR> args;
        for (const char16_t* text : {u"WS", u"", u"127.0.0.1:1", u"ZELVAR", u"zelvar", u"1CSSSSSNNNN",
                                     u"x \"AND A = 1\"", u"1.0.0;01/02/2024"})
            args.push_back(bstr.alloc(text));
        const ZbHWND window =
            m.load(0, args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7]);
        // The module copied them: the texts are intact and ours to free.
        EXPECT_EQ(std::u16string_view(args[3]), u"ZELVAR");
        for (ZbBSTR arg : args)
            bstr.free(arg);
        return window;
    }

    static QWidget* Form(ZbHWND window) { return QWidget::find(static_cast<WId>(window)); }

    static inline void* oleaut = nullptr;
    static inline void* library = nullptr;
    static inline Allocator bstr;
    static inline Module m;
    static inline zbtest::ServerProcess* server = nullptr;
    static inline QTemporaryDir* suite = nullptr;
};

TEST_F(ModuleExports, DynamicSymbolTableHoldsExactlyTheEntryPoints) {
    QProcess nm;
    nm.start(QStringLiteral("nm"),
             {QStringLiteral("-D"), QStringLiteral("--defined-only"), QStringLiteral(ZB_MODULE_SO)});
    if (!nm.waitForFinished(30000) || nm.exitCode() != 0)
        GTEST_SKIP() << "nm is not available";
    std::set<std::string> names;
    for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() == 3)
            names.insert(fields[2].toStdString());
    }
    const std::set<std::string> expected{"ZNiLoadDll",        "ZNiLoadDllW",       "ZNiUnLoadDll",
                                         "CambiarAltura",     "CambiarTamano",     "CambiarTamanoW",
                                         "getServerGuidNet",  "getServerNameNet",  "getServerPublicT",
                                         "getServerGuidNetW", "getServerNameNetW", "getServerPublicTW"};
    EXPECT_EQ(names, expected);
}

TEST_F(ModuleExports, ResizeBeforeLoadDoesNothing) {
    const CountedLiteral alto(u"600");
    m.altura(600);
    m.tamano(600, 800);
    m.tamanoW(alto.chars, alto.chars);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

TEST_F(ModuleExports, LoadShowsTheMainFormAndReturnsItsWindow) {
    const ZbHWND window = Load();
    ASSERT_NE(window, 0u);
    ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
    QWidget* form = Form(window);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowTitle(), QString::fromUtf16(kCaption));
    EXPECT_EQ(form->metaObject()->className(), std::string("TFrmBrunal"));
}

TEST_F(ModuleExports, LoadWTakesNullPointersAsEmptyText) {
    // Null for the values a login does without: the login parameter, the computer name, the filter, the
    // version and date.
    StartServer();
    const ZbHWND window =
        m.loadW(0, u"WS", nullptr, nullptr, u"ZELVAR", u"zelvar", u"1CSSSSSNNNN", nullptr, nullptr);
    EXPECT_NE(Form(window), nullptr);
}

struct SizeCase {
    const char* name;
    const char16_t* alto; // null: the null pointer
    const char16_t* ancho;
    int maxHeight; // -1: unchanged from 582 x 798
    int maxWidth;
};

class ResizeW : public ModuleExports, public testing::WithParamInterface<SizeCase> {};

TEST_P(ResizeW, BoundsTheFormOrChangesNothing) {
    const ZbHWND window = Load();
    QWidget* form = Form(window);
    ASSERT_NE(form, nullptr);
    const CountedLiteral h600(u"600");
    const CountedLiteral w800(u"800");
    m.tamanoW(h600.chars, w800.chars);
    ASSERT_EQ(form->maximumHeight(), 582);
    ASSERT_EQ(form->maximumWidth(), 798);

    const SizeCase& c = GetParam();
    std::u16string alto = c.alto ? c.alto : u"";
    std::u16string ancho = c.ancho ? c.ancho : u"";
    // Heap copies in the documented layout, so that the sanitizer sees any read past them.
    auto make = [](const std::u16string& text) {
        auto* block = static_cast<char*>(std::calloc(1, 16 + (text.size() + 1) * 2));
        const int32_t header[4] = {0, 1200 | (2 << 16), 1, static_cast<int32_t>(text.size())};
        std::memcpy(block, header, sizeof header);
        std::memcpy(block + 16, text.data(), text.size() * 2);
        return block;
    };
    char* altoBlock = make(alto);
    char* anchoBlock = make(ancho);
    m.tamanoW(c.alto ? reinterpret_cast<char16_t*>(altoBlock + 16) : nullptr,
              c.ancho ? reinterpret_cast<char16_t*>(anchoBlock + 16) : nullptr);
    std::free(altoBlock);
    std::free(anchoBlock);
    EXPECT_EQ(form->maximumHeight(), c.maxHeight < 0 ? 582 : c.maxHeight);
    EXPECT_EQ(form->maximumWidth(), c.maxWidth < 0 ? 798 : c.maxWidth);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResizeW,
    testing::Values(SizeCase{"Numbers", u"400", u"500", 382, 498},
                    SizeCase{"SignAndSurroundingBlanks", u" +400 ", u"500 ", 382, 498},
                    SizeCase{"ZeroBoundIsNoLimit", u"18", u"2", QWIDGETSIZE_MAX, QWIDGETSIZE_MAX},
                    SizeCase{"NonNumericHeight", u"abc", u"500", -1, -1},
                    SizeCase{"NonNumericWidth", u"400", u"5x", -1, -1},
                    SizeCase{"NullHeight", nullptr, u"500", -1, -1},
                    SizeCase{"NullWidth", u"400", nullptr, -1, -1},
                    SizeCase{"HexIsNotDecimal", u"0x100", u"500", -1, -1}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

TEST_F(ModuleExports, IntegerResizeAndMinimumLowering) {
    QWidget* form = Form(Load());
    ASSERT_NE(form, nullptr);
    form->setMinimumSize(300, 300);
    m.altura(218);
    EXPECT_EQ(form->maximumHeight(), 200);
    EXPECT_EQ(form->minimumHeight(), 200);
    m.tamano(1018, 102);
    EXPECT_EQ(form->maximumHeight(), 1000);
    EXPECT_EQ(form->maximumWidth(), 100);
    EXPECT_EQ(form->minimumWidth(), 100);
}

TEST_F(ModuleExports, WideGettersReturnTheSameConstantEveryCall) {
    struct Case {
        ZbFnGetServerW get;
        std::u16string_view text;
    };
    for (const Case& c : {Case{m.guidNetW, u"{DB885775-CB34-9C92-E173-E7276168CC7E}"},
                          Case{m.nameNetW, u"ZBrunalBD.ZBrunal"}, Case{m.publicTW, u"9c2d81bb40f7a3d2"}}) {
        const ZbOleChar* stored = nullptr;
        const ZbOleChar* first = c.get(&stored);
        EXPECT_EQ(stored, first);
        EXPECT_EQ(c.get(nullptr), first);
        EXPECT_EQ(std::u16string_view(first), c.text);
    }
}

TEST_F(ModuleExports, BstrGettersReplaceTheCallersString) {
    struct Case {
        ZbFnGetServerBstr get;
        std::u16string_view text;
    };
    for (const Case& c : {Case{m.guidNet, u"{DB885775-CB34-9C92-E173-E7276168CC7E}"},
                          Case{m.nameNet, u"ZBrunalBD.ZBrunal"}, Case{m.publicT, u"9c2d81bb40f7a3d2"}}) {
        ZbBSTR value = bstr.alloc(u"lo que había");
        c.get(&value); // frees the old string: the leak check would see it otherwise
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(std::u16string_view(value, bstr.len(value)), c.text);
        ZbBSTR second = nullptr;
        c.get(&second);
        EXPECT_NE(second, value); // a new copy each time, owned by the caller
        bstr.free(value);
        bstr.free(second);
        c.get(nullptr);
    }
}

TEST_F(ModuleExports, LoadUnloadLoadInOneProcess) {
    const ZbHWND first = Load();
    ASSERT_NE(Form(first), nullptr);
    QPointer<QWidget> form = Form(first);
    m.unload();
    EXPECT_TRUE(form.isNull());
    // The module made the application object for this host, so it took it away again.
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    m.tamano(600, 800); // after the unload: nothing to act on
    m.unload();         // a second unload: nothing left

    const ZbHWND second = Load();
    QWidget* again = Form(second);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->windowTitle(), QString::fromUtf16(kCaption));
}

TEST_F(ModuleExports, UnloadClosesThenFreesTheFormBeforeTheDialog) {
    QWidget* form = Form(Load());
    ASSERT_NE(form, nullptr);
    QDialog* dialog = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->inherits("TCaptura"))
            dialog = qobject_cast<QDialog*>(w);
    }
    ASSERT_NE(dialog, nullptr);
    std::vector<std::string> events;
    struct CloseWatch : QObject {
        std::vector<std::string>* events;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Close)
                events->push_back("form closed");
            return false;
        }
    } watch;
    watch.events = &events;
    form->installEventFilter(&watch);
    QObject::connect(form, &QObject::destroyed, [&] { events.push_back("form freed"); });
    QObject::connect(dialog, &QObject::destroyed, [&] { events.push_back("dialog freed"); });
    m.unload();
    EXPECT_EQ(events, (std::vector<std::string>{"form closed", "form freed", "dialog freed"}));
}

// A host that embedded the form in a window it deletes takes the form with it; the unload must not free it
// a second time (the sanitizer build sees a double free).
TEST_F(ModuleExports, HostMayDeleteTheEmbeddedForm) {
    QWidget* form = Form(Load());
    ASSERT_NE(form, nullptr);
    auto* window = new QWidget;
    form->setParent(window);
    delete window;
    m.tamano(600, 800);
    m.unload();
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

// Calls from another thread would corrupt the widgets: they are refused and change nothing.
TEST_F(ModuleExports, CallsFromAnotherThreadAreRefused) {
    QPointer<QWidget> form = Form(Load());
    ASSERT_FALSE(form.isNull());
    m.tamano(600, 800);
    ZbHWND second = 1;
    std::thread other([&] {
        second = m.loadW(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        m.tamano(300, 300);
        m.unload();
    });
    other.join();
    EXPECT_EQ(second, 0u);
    ASSERT_FALSE(form.isNull());
    EXPECT_EQ(form->maximumHeight(), 582);
}

TEST_F(ModuleExports, ApplicationObjectIsPublishedForTheHost) {
    Load();
    QObject* application = qApp->property("zelvarApplication").value<QObject*>();
    ASSERT_NE(application, nullptr);
    EXPECT_FALSE(application->property("terminated").toBool());
    EXPECT_GE(application->metaObject()->indexOfSignal("terminateRequested()"), 0);
}

// A host with a GLib main loop (GTK, for one) drives the module's events: Qt's event dispatcher on the main
// thread attaches to GLib's default context.
TEST_F(ModuleExports, GlibMainLoopProcessesQtEvents) {
    Load();
    using Iteration = int (*)(void*, int);
    const auto iterate = reinterpret_cast<Iteration>(dlsym(RTLD_DEFAULT, "g_main_context_iteration"));
    if (!iterate)
        GTEST_SKIP() << "Qt was built without GLib";
    EXPECT_NE(std::string(QAbstractEventDispatcher::instance()->metaObject()->className()).find("Glib"),
              std::string::npos);
    bool fired = false;
    QTimer::singleShot(0, qApp, [&] { fired = true; });
    for (int i = 0; i < 100 && !fired; ++i)
        iterate(nullptr, 0);
    EXPECT_TRUE(fired);
}

// Without any screen Qt would end the host's process; the module refuses the load instead.
TEST_F(ModuleExports, LoadWithoutDisplayFailsWithNullWindow) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("QT_QPA_PLATFORM");
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            const ZbHWND window =
                m.loadW(0, u"WS", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            std::_Exit(window == 0 && QCoreApplication::instance() == nullptr ? 0 : 1);
        },
        testing::ExitedWithCode(0), "No hay una pantalla disponible");
}

} // namespace
