#include "Quillmere/Platform/Linux/QtFileChooser.hpp"

#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QUrl>
#include <utility>

namespace quillmere {

namespace {

class ShelfFileDialog final : public QFileDialog {
public:
    ShelfFileDialog(const QString& acceptLabel, std::function<void(std::vector<std::string>)> chosen)
        : acceptLabel_(acceptLabel), chosen_(std::move(chosen)) {
        setOption(QFileDialog::DontUseNativeDialog);
        setFileMode(QFileDialog::ExistingFiles);
        setLabelText(QFileDialog::Accept, acceptLabel_);
        // Over a selected folder the dialog renames its confirm button "Open", for entering it;
        // here that button takes the folder, so its own label is put back before it is drawn.
        if (auto* buttons = findChild<QDialogButtonBox*>()) {
            confirm_ = buttons->button(QDialogButtonBox::Open);
            if (confirm_ != nullptr) {
                confirm_->installEventFilter(this);
            }
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == confirm_ && event->type() == QEvent::Paint && confirm_->text() != acceptLabel_) {
            confirm_->setText(acceptLabel_);
        }
        return QFileDialog::eventFilter(watched, event);
    }

    void accept() override {
        const QStringList picked = selectedFiles();
        if (picked.isEmpty()) {
            return;
        }
        for (const QString& path : picked) {
            if (!QFileInfo::exists(path)) {
                QFileDialog::accept(); // which tells the user the name is wrong
                return;
            }
        }
        // QFileDialog would enter a selected folder; the shelf keeps it instead.
        std::vector<std::string> urls;
        urls.reserve(static_cast<std::size_t>(picked.size()));
        for (const QString& path : picked) {
            urls.push_back(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).toStdString());
        }
        QDialog::accept();
        if (chosen_) {
            auto chosen = std::exchange(chosen_, nullptr);
            chosen(std::move(urls));
        }
    }

private:
    QString acceptLabel_;
    QPushButton* confirm_ = nullptr;
    std::function<void(std::vector<std::string>)> chosen_;
};

} // namespace

QtFileChooser::~QtFileChooser() {
    delete open_.data();
}

QFileDialog* QtFileChooser::makeDialog(const QString& acceptLabel,
                                       std::function<void(std::vector<std::string>)> chosen) {
    auto* dialog = new ShelfFileDialog(acceptLabel, std::move(chosen));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Modal, but shown without a nested event loop: the island keeps drawing, and the caller
    // (a click handler) has returned before any answer comes.
    dialog->setWindowModality(Qt::ApplicationModal);
    return dialog;
}

void QtFileChooser::chooseFiles(const std::string& acceptLabel,
                                std::function<void(std::vector<std::string>)> chosen) {
    if (!open_) {
        open_ = makeDialog(QString::fromStdString(acceptLabel), std::move(chosen));
        open_->show();
    }
    // The island's panel never takes focus, so the dialog must ask for it.
    open_->raise();
    open_->activateWindow();
}

} // namespace quillmere
