#pragma once

#include "Quillmere/Platform/FileChooser.hpp"

#include <QPointer>
#include <QString>

class QFileDialog;

namespace quillmere {

// Qt's own file dialog, not the desktop portal's or GTK's: those pick either files or folders
// in one dialog, never both, and the shelf keeps both. Needs the QApplication; main thread.
class QtFileChooser final : public FileChooser {
public:
    QtFileChooser() = default;
    ~QtFileChooser() override;
    QtFileChooser(const QtFileChooser&) = delete;
    QtFileChooser& operator=(const QtFileChooser&) = delete;

    // The dialog as chooseFiles shows it, not yet shown: several existing files, and folders,
    // which its confirm button takes as picks rather than opening them (a double click still
    // opens one). It deletes itself once closed. `chosen` learns the picks on confirm.
    static QFileDialog* makeDialog(const QString& acceptLabel,
                                   std::function<void(std::vector<std::string> fileURLs)> chosen);

    void chooseFiles(const std::string& acceptLabel,
                     std::function<void(std::vector<std::string> fileURLs)> chosen) override;

private:
    QPointer<QFileDialog> open_;
};

} // namespace quillmere
