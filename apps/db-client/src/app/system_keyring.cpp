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
  void start(Job* job, const ProfileId* profile, Answer answer) {
    job->setAutoDelete(true);
    job->setKey(profile == nullptr ? QString::fromLatin1(kAvailabilityKey)
                                   : QString::fromStdString(profile->to_string()));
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
  state_->start(new QKeychain::ReadPasswordJob(state_->service), nullptr,
                [state = state_.get()](const QKeychain::ReadPasswordJob& done) {
                  state->learn(done);
                });
}

SystemKeyring::~SystemKeyring() = default;

KeyringAvailability SystemKeyring::availability() const { return state_->availability; }

void SystemKeyring::store(const ProfileId& profile, const std::string& password) {
  auto* job = new QKeychain::WritePasswordJob(state_->service);
  job->setTextData(QString::fromStdString(password));
  state_->start(job, &profile, [state = state_.get()](const QKeychain::WritePasswordJob& done) {
    if (done.error() != QKeychain::NoError) {
      state->failures.push_back("The password could not be remembered in the system keyring: " +
                                done.errorString().toStdString());
    }
  });
}

void SystemKeyring::erase(const ProfileId& profile) {
  state_->start(new QKeychain::DeletePasswordJob(state_->service), &profile,
                [state = state_.get()](const QKeychain::DeletePasswordJob& done) {
                  if (done.error() != QKeychain::NoError &&
                      done.error() != QKeychain::EntryNotFound) {
                    state->failures.push_back(
                        "The password could not be removed from the system keyring: " +
                        done.errorString().toStdString());
                  }
                });
}

void SystemKeyring::read(const ProfileId& profile) {
  state_->start(new QKeychain::ReadPasswordJob(state_->service), &profile,
                [state = state_.get(), profile](const QKeychain::ReadPasswordJob& done) {
                  state->learn(done);
                  KeyringRead answer{profile, std::nullopt};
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
