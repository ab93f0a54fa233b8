#include "app/system_keyring.h"

#include <qt6keychain/keychain.h>

#include <QObject>
#include <QString>
#include <cstddef>
#include <utility>

namespace db_client {

namespace {

// The entry whose read tells whether a keyring answers; nothing is ever stored under it.
constexpr const char* kAvailabilityKey = "availability-check";

// True when `error` means that no keyring can be reached here at all, as opposed to one
// that answered (an entry missing, a locked keyring, a refusal).
bool means_no_keyring(QKeychain::Error error) {
  return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented ||
         error == QKeychain::OtherError;
}

// The entry of a profile's secret; none: the availability check's.
QString entry_key(const ProfileId* profile, SecretKind kind) {
  if (profile == nullptr) {
    return QString::fromLatin1(kAvailabilityKey);
  }
  const std::string id = profile->to_string();
  return QString::fromStdString(kind == SecretKind::SshSecret ? id + ":ssh" : id);
}

// "The password" or "The SSH passphrase or password", to begin a failure text.
std::string secret_name(SecretKind kind) {
  return kind == SecretKind::SshSecret ? "The SSH passphrase or password" : "The password";
}

}  // namespace

struct SystemKeyring::State {
  QString service;
  // Receives the jobs' answers; destroying it disconnects them, so a job that answers after
  // the keyring is gone touches nothing.
  QObject context;
  KeyringAvailability availability;
  std::vector<KeyringRead> reads;
  std::vector<std::string> failures;
  std::size_t running = 0;

  // Notes what a finished read says about the keyring itself. Only reads tell: a store can
  // fail in a keyring that works (a collection that must first be made, a refusal).
  void learn(const QKeychain::Job& job) {
    if (job.error() == QKeychain::NoError || !means_no_keyring(job.error())) {
      availability = {KeyringState::Available, {}};
    } else {
      availability = {KeyringState::Unavailable,
                      "No system keyring is available: " + job.errorString().toStdString()};
    }
  }

  template <typename Job, typename Answer>
  void start(Job* job, const ProfileId* profile, SecretKind kind, Answer answer) {
    job->setAutoDelete(true);
    job->setKey(entry_key(profile, kind));
    ++running;
    QObject::connect(job, &QKeychain::Job::finished, &context,
                     [this, answer = std::move(answer)](QKeychain::Job* finished) {
                       --running;
                       answer(*static_cast<Job*>(finished));
                     });
    job->start();
  }
};

SystemKeyring::SystemKeyring(std::string service) : state_(std::make_unique<State>()) {
  state_->service = QString::fromStdString(service);
  state_->start(new QKeychain::ReadPasswordJob(state_->service), nullptr, SecretKind::Password,
                [state = state_.get()](const QKeychain::ReadPasswordJob& done) {
                  state->learn(done);
                });
}

SystemKeyring::~SystemKeyring() = default;

KeyringAvailability SystemKeyring::availability() const { return state_->availability; }

void SystemKeyring::store(const ProfileId& profile, const std::string& password,
                          SecretKind kind) {
  auto* job = new QKeychain::WritePasswordJob(state_->service);
  job->setTextData(QString::fromStdString(password));
  state_->start(job, &profile, kind,
                [state = state_.get(), kind](const QKeychain::WritePasswordJob& done) {
                  if (done.error() != QKeychain::NoError) {
                    state->failures.push_back(secret_name(kind) +
                                              " could not be remembered in the system keyring: " +
                                              done.errorString().toStdString());
                  }
                });
}

void SystemKeyring::erase(const ProfileId& profile, SecretKind kind) {
  state_->start(new QKeychain::DeletePasswordJob(state_->service), &profile, kind,
                [state = state_.get(), kind](const QKeychain::DeletePasswordJob& done) {
                  if (done.error() != QKeychain::NoError &&
                      done.error() != QKeychain::EntryNotFound) {
                    state->failures.push_back(secret_name(kind) +
                                              " could not be removed from the system keyring: " +
                                              done.errorString().toStdString());
                  }
                });
}

void SystemKeyring::read(const ProfileId& profile, SecretKind kind) {
  state_->start(new QKeychain::ReadPasswordJob(state_->service), &profile, kind,
                [state = state_.get(), profile, kind](const QKeychain::ReadPasswordJob& done) {
                  state->learn(done);
                  KeyringRead answer{profile, std::nullopt, kind};
                  if (done.error() == QKeychain::NoError) {
                    answer.password = done.textData().toStdString();
                  } else if (done.error() != QKeychain::EntryNotFound) {
                    answer.password = std::unexpected(done.errorString().toStdString());
                  }
                  state->reads.push_back(std::move(answer));
                });
}

std::vector<KeyringRead> SystemKeyring::take_reads() { return std::exchange(state_->reads, {}); }

std::vector<std::string> SystemKeyring::take_failures() {
  return std::exchange(state_->failures, {});
}

bool SystemKeyring::waiting() const { return state_->running > 0; }

}  // namespace db_client
