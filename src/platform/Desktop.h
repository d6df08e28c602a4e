#pragma once
// The desktop's opener of documents (the shell's "open" verb): a file goes to the program the desktop
// associates with it, as one file URL; nothing passes through a shell's command line.
#include <QString>
#include <memory>

namespace zb {

class Desktop {
public:
    virtual ~Desktop() = default;
    static std::unique_ptr<Desktop> createDefault();
    // False when the desktop could not hand the file to a program.
    virtual bool openFile(const QString& path) = 0;
};

class QtDesktop : public Desktop {
public:
    bool openFile(const QString& path) override;
};

} // namespace zb
