/*
 * Drives a real QFileDialog made by QtFileChooser::makeDialog over a temporary directory holding a
 * folder with a non-ASCII name and a file whose name has a space. It checks the dialog's setup and
 * that the confirm button keeps the custom label while a folder is selected. It also checks that
 * confirming passes both picks to the callback as fully encoded file URLs. The test needs a widget
 * QApplication and waits in the event loop for the listing. It ends by dispatching deferred
 * deletes to show the closed dialog is gone.
 */
#include "MediaTestSupport.hpp"
#include "Quillmere/Platform/Linux/QtFileChooser.hpp"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(QtFileChooser, TheDialogTakesSeveralFilesAndFoldersUnderItsOwnLabel) {
    // ensureGuiApplication only proves a QGuiApplication exists, so the next line also demands a
    // QApplication.
    ASSERT_TRUE(testing::ensureGuiApplication());
    ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr) << "dialogs are widgets";
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The non-ASCII folder name and the space in the file name make the expected URLs carry
    // percent-encoding.
    ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("照片")));
    QFile file(root.filePath(QStringLiteral("plan b.pdf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // Stays empty until the callback runs, so the later ASSERT_TRUE proves that confirming called
    // it.
    std::optional<std::vector<std::string>> chosen;
    const QString label = QStringLiteral("暂存至灵动岛");
    // A QPointer turns null once the dialog is deleted, which the last check relies on.
    QPointer<QFileDialog> dialog =
        QtFileChooser::makeDialog(label, [&](std::vector<std::string> urls) { chosen = std::move(urls); });
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog)) << "the portal picks files or folders";
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), label);

    dialog->setDirectory(root.path());
    dialog->show();
    // The dialog lists a folder from a thread of its own; picks are made once both entries show.
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_NE(view, nullptr);
    // Finds an entry by its display text under the view's root, or returns an invalid index if it
    // is not listed yet.
    const auto row = [&](const QString& name) {
        for (int i = 0; i < view->model()->rowCount(view->rootIndex()); ++i) {
            const QModelIndex index = view->model()->index(i, 0, view->rootIndex());
            if (index.data().toString() == name) {
                return index;
            }
        }
        return QModelIndex();
    };
    // Waits up to ten seconds, waking at least every 50 ms to look again.
    QDeadlineTimer deadline(10000);
    while ((!row(QStringLiteral("照片")).isValid() || !row(QStringLiteral("plan b.pdf")).isValid()) &&
           !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    ASSERT_TRUE(row(QStringLiteral("plan b.pdf")).isValid()) << "the folder was never listed";

    // Over a selected folder the confirm button keeps its label, and confirming takes the
    // folder and the file rather than opening the folder.
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QPushButton* accept = buttons->button(QDialogButtonBox::Open);
    ASSERT_NE(accept, nullptr);
    view->selectionModel()->select(row(QStringLiteral("照片")),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // grab paints the button offscreen, so the label is read as drawn and not only as set when the
    // selection changed.
    accept->grab(); // as the screen draws it
    EXPECT_EQ(accept->text(), label) << "not \"Open\" over a folder";
    // Select adds to the current selection, so both the folder and the file are selected when the
    // button is clicked.
    view->selectionModel()->select(row(QStringLiteral("plan b.pdf")),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    accept->click();

    ASSERT_TRUE(chosen);
    // EXPECT_EQ compares the vectors in order, so the folder must come before the file.
    const std::vector<std::string> expected = {
        QUrl::fromLocalFile(root.filePath(QStringLiteral("照片"))).toString(QUrl::FullyEncoded).toStdString(),
        QUrl::fromLocalFile(root.filePath(QStringLiteral("plan b.pdf")))
            .toString(QUrl::FullyEncoded)
            .toStdString()};
    EXPECT_EQ(*chosen, expected);
    // A dialog that deletes itself on close does so through a posted DeferredDelete event, which
    // is dispatched here so the QPointer can be checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog) << "a closed dialog deletes itself";
}

} // namespace
} // namespace quillmere
