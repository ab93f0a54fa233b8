/*
 * Shows a Qt file dialog without blocking and hands its answer to a polled handle. The handle and
 * the dialog's finished slot share a Shared record. The slot holds only a weak pointer, so once
 * the handle is dropped, a late answer is discarded. poll returns the stored answer exactly once.
 */
#include "framework/ui/pick_request.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QStringList>

namespace wexo_ui {

// answer is written by the finished slot, by send when there is no application, or by poll when
// the dialog vanished. answered records that poll already returned it. dialog becomes null once Qt
// deletes the dialog.
struct PickHandle::Shared {
  std::optional<PickAnswer> answer;
  bool answered = false;
  QPointer<QFileDialog> dialog;
};

PickHandle::PickHandle(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
PickHandle::PickHandle(PickHandle&&) noexcept = default;
PickHandle& PickHandle::operator=(PickHandle&&) noexcept = default;

PickHandle::~PickHandle() {
  // A moved-from handle has no shared state and leaves the dialog alone. deleteLater defers the
  // deletion to the event loop.
  if (shared_ != nullptr && shared_->dialog != nullptr) {
    shared_->dialog->deleteLater();
  }
}

std::optional<PickAnswer> PickHandle::poll() {
  if (shared_ == nullptr || shared_->answered) {
    return std::nullopt;
  }
  // The dialog was deleted without the slot storing an answer, so the request reports PickClosed.
  // An answer stored before deletion is kept instead.
  if (!shared_->answer && shared_->dialog == nullptr) {
    shared_->answer = PickClosed{};
  }
  if (!shared_->answer) {
    return std::nullopt;
  }
  // Later polls return nothing.
  shared_->answered = true;
  return shared_->answer;
}

PickRequest PickRequest::save(std::string file_name) {
  PickRequest request;
  request.file_name_ = std::move(file_name);
  return request;
}

PickRequest PickRequest::open(std::string file_name) {
  PickRequest request;
  request.file_name_ = std::move(file_name);
  request.save_ = false;
  return request;
}

// Rvalue-qualified so the setters chain on the temporary from save or open.
PickRequest PickRequest::title(std::string text) && {
  title_ = std::move(text);
  return std::move(*this);
}

PickRequest PickRequest::accept_label(std::string text) && {
  accept_label_ = std::move(text);
  return std::move(*this);
}

PickRequest PickRequest::filter(FileFilter filter) && {
  filters_.push_back(std::move(filter));
  return std::move(*this);
}

PickRequest PickRequest::thread_name(std::string name) && {
  thread_name_ = std::move(name);
  return std::move(*this);
}

PickHandle PickRequest::send() && {
  auto shared = std::make_shared<PickHandle::Shared>();
  if (QApplication::instance() == nullptr) {
    // poll returns this at its first call; no dialog is created.
    shared->answer = PickFailed{"no application to show the file picker in"};
    return PickHandle(shared);
  }
  auto* dialog = new QFileDialog(nullptr, QString::fromStdString(title_));
  dialog->setObjectName(QString::fromStdString(thread_name_));
  dialog->setAcceptMode(save_ ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // AnyFile even when opening, so a new name can be typed as well as an existing file picked.
  dialog->setFileMode(QFileDialog::AnyFile);
  // An existing file is refused by the writer with the system's own text; the picker does
  // not offer to replace it.
  dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
  if (!accept_label_.empty()) {
    dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(accept_label_));
  }
  QStringList filters;
  for (const FileFilter& filter : filters_) {
    QStringList globs;
    for (const std::string& glob : filter.globs) {
      globs << QString::fromStdString(glob);
    }
    // Builds Qt's filter syntax, e.g. "CSV (*.csv *.tsv)".
    filters << QString::fromStdString(filter.label) + " (" + globs.join(' ') + ")";
  }
  if (!filters.isEmpty()) {
    dialog->setNameFilters(filters);
  }
  dialog->selectFile(QString::fromStdString(file_name_));
  // The dialog deletes itself when closed, which nulls Shared::dialog.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  shared->dialog = dialog;
  std::weak_ptr<PickHandle::Shared> weak = shared;
  // The dialog is the context object, so the connection ends with it. An answer already stored, or
  // a handle already gone, makes the slot do nothing.
  QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, weak](int result) {
    const std::shared_ptr<PickHandle::Shared> alive = weak.lock();
    if (alive == nullptr || alive->answer) {
      return;
    }
    const QStringList chosen = dialog->selectedFiles();
    // Only an accepted dialog with at least one selected file counts as chosen; its first file is
    // taken.
    if (result == QDialog::Accepted && !chosen.isEmpty()) {
      alive->answer = PickChosen{std::filesystem::path(chosen.front().toStdString())};
    } else {
      alive->answer = PickCancelled{};
    }
  });
  // open() returns at once, unlike exec(), so the frame loop keeps running while the picker is
  // shown.
  dialog->open();
  return PickHandle(shared);
}

}  // namespace wexo_ui
