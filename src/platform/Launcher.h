#pragma once
// Starting programs and opening web addresses for the user. A program is started directly, never through a
// shell: its arguments travel one by one, so no text in them can change what runs. A web address opens with
// the desktop's URL opener.
#include <QStringList>
#include <QUrl>
#include <memory>

namespace zb {

class Launcher {
public:
    virtual ~Launcher() = default;
    static std::unique_ptr<Launcher> createDefault();

    // False when the program could not be started.
    virtual bool startProgram(const QString& program, const QStringList& arguments) = 0;
    virtual bool openUrl(const QUrl& url) = 0;
};

class DesktopLauncher : public Launcher {
public:
    bool startProgram(const QString& program, const QStringList& arguments) override;
    bool openUrl(const QUrl& url) override;
};

} // namespace zb
