/*
 * Tests how ActionHost and executor::dispatch_by run document actions through a registry. A test
 * action, PutAction, writes one root key. When asked to refuse, it writes "partial" first and then
 * fails. A successful dispatch must apply the action and record one report holding the payload
 * JSON, the context with its label filled from the registry, the actor and the heads before and
 * after. A failed dispatch must log one warning line to standard error, add no report and keep any
 * writes made before the failure. The last tests cover ActionContext::enriched_by and
 * enforce_operation_type.
 */
#include "framework/actions/dispatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "framework/actions/resource.h"

namespace wexo_actions {
namespace {

constexpr std::string_view kType = "test.put";

// Puts one text under a root key; `refuse` makes apply write "partial" first and then fail.
class PutAction final : public DocumentAction {
 public:
  PutAction(std::string key, std::string value, bool refuse = false)
      : key_(std::move(key)), value_(std::move(value)), refuse_(refuse) {}

  std::string debug_string() const override { return "Put " + key_ + "=" + value_; }
  std::expected<void, std::string> apply(crdt::Document& document) const override {
    // The partial write lets tests see that writes made before an apply failure stay in the
    // document.
    if (refuse_) {
      (void)document.put(crdt::Document::root(), "partial", std::string("yes"));
      return std::unexpected("refused by test");
    }
    return document.put(crdt::Document::root(), key_, value_);
  }
  bool is_local_only() const override { return false; }
  std::string to_json() const override {
    // nlohmann::json's default object keeps keys sorted, so the text lists key, refuse, value in
    // that order, which the report test expects.
    return nlohmann::json{{"key", key_}, {"value", value_}, {"refuse", refuse_}}.dump();
  }

 private:
  std::string key_;
  std::string value_;
  bool refuse_;
};

// Decoder registered for kType. Bad JSON, a missing field (at) and a wrongly typed field (get) all
// throw nlohmann exceptions, which become the one message a Decode error then carries.
std::expected<std::unique_ptr<DocumentAction>, std::string> decode_put(std::string_view json) {
  try {
    const auto value = nlohmann::json::parse(json);
    return std::make_unique<PutAction>(value.at("key").get<std::string>(),
                                       value.at("value").get<std::string>(),
                                       value.at("refuse").get<bool>());
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(std::string("bad put payload"));
  }
}

std::string root_text(const crdt::Document& document, std::string_view key) {
  const auto value = document.get(crdt::Document::root(), key).value();
  const auto* scalar = std::get_if<crdt::Scalar>(&value);
  return scalar ? std::get<std::string>(*scalar) : std::string("<none>");
}

class DispatchTest : public testing::Test {
 protected:
  DispatchTest() {
    // Every test shares this registry: the put decoder plus the kind org.test.Thing labelled
    // "Thing", which is the label dispatch fills into contexts.
    registry_.register_decoder(std::string(kType), decode_put);
    registry_.register_resource_kind({"org.test.Thing", "Thing"});
  }

  // Runs `dispatch` with standard error captured; answers what was written there.
  template <typename Dispatch>
  std::string captured_stderr(Dispatch&& dispatch) {
    // Capture wraps only the dispatch, so the expected log is exactly what dispatching wrote.
    testing::internal::CaptureStderr();
    dispatch();
    return testing::internal::GetCapturedStderr();
  }

  ActionRegistry registry_;
  crdt::Document document_;
};

TEST_F(DispatchTest, AppliesReportsHeadsActorAndEnrichedContext) {
  ActionHost host(registry_);
  std::expected<void, ActionError> outcome;
  const std::string log = captured_stderr([&] {
    // The context names the kind but leaves its label empty; the report below shows it filled with
    // "Thing" from the registry.
    outcome = host.dispatch_with_context(document_, kType, {"org.test.Thing", "", "Put it"},
                                         PutAction("k", "v"));
  });
  ASSERT_TRUE(outcome.has_value()) << outcome.error().display();
  EXPECT_EQ(log, "");
  EXPECT_EQ(root_text(document_, "k"), "v");

  ASSERT_EQ(host.reports().size(), 1u);
  const DispatchReport& report = host.reports()[0];
  EXPECT_EQ(report.payload,
            (EncodedAction{"test.put", R"({"key":"k","refuse":false,"value":"v"})"}));
  EXPECT_EQ(report.context, (ActionContext{"org.test.Thing", "Thing", "Put it"}));
  EXPECT_EQ(report.actor, document_.actor());
  // The put moved the document forward, and the recorded heads_after matches the document's heads
  // now.
  EXPECT_NE(report.heads_before, report.heads_after);
  EXPECT_EQ(report.heads_after, document_.heads());
}

TEST_F(DispatchTest, FailuresAreLoggedOnceAndNotReported) {
  struct Case {
    const char* name;
    std::string type_name;
    bool refuse;
    ActionError expected;
    const char* root_key_written;  // nullptr: the document must stay untouched
  };
  // An unregistered type fails before anything is applied. A refused apply keeps its "partial"
  // write even though the dispatch fails.
  const Case cases[] = {
      {"unregistered type",
       "test.unknown",
       false,
       {ActionError::Kind::UnknownType, "test.unknown", ""},
       nullptr},
      {"apply refused",
       std::string(kType),
       true,
       {ActionError::Kind::Apply, "test.put", "refused by test"},
       "partial"},
  };
  for (const Case& item : cases) {
    // Each case gets a fresh document and host, so its key and report checks see only its own
    // dispatch.
    crdt::Document document;
    ActionHost host(registry_);
    std::expected<void, ActionError> outcome;
    const std::string log = captured_stderr([&] {
      outcome = host.dispatch_with_context(document, item.type_name, {},
                                           PutAction("k", "v", item.refuse));
    });
    ASSERT_FALSE(outcome.has_value()) << item.name;
    EXPECT_EQ(outcome.error(), item.expected) << item.name;
    // Exactly one warning line, holding the error's display text.
    EXPECT_EQ(log, "warning: action dispatch failed: " + item.expected.display() + "\n")
        << item.name;
    EXPECT_TRUE(host.reports().empty()) << item.name;
    const auto keys = document.keys(crdt::Document::root()).value();
    if (item.root_key_written == nullptr) {
      EXPECT_TRUE(keys.empty()) << item.name;
    } else {
      EXPECT_EQ(keys, std::vector<std::string>{item.root_key_written}) << item.name;
    }
  }
}

TEST_F(DispatchTest, EncodedPayloadsAreDecodedThroughTheRegistry) {
  ActionHost host(registry_);
  ASSERT_TRUE(host.dispatch_encoded(document_,
                                    {"test.put", R"({"key":"a","value":"b","refuse":false})"}, {})
                  .has_value());
  EXPECT_EQ(root_text(document_, "a"), "b");

  std::expected<void, ActionError> outcome;
  const std::string log = captured_stderr([&] {
    // "{" is cut-short JSON, so decode_put fails and the host answers Decode with the decoder's
    // message.
    outcome = host.dispatch_encoded(document_, {"test.put", "{"}, {});
  });
  const ActionError expected{ActionError::Kind::Decode, "test.put", "bad put payload"};
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), expected);
  EXPECT_EQ(log,
            "warning: action dispatch failed: failed to decode test.put payload: bad put "
            "payload\n");
  // The one report is the earlier successful dispatch's; the failed decode added none.
  EXPECT_EQ(host.reports().size(), 1u);
}

TEST_F(DispatchTest, ExecutorWithoutContextStillReports) {
  LocalTransport transport;
  std::vector<DispatchReport> journal;
  // Called without a context, this returns the report and also appends it to the journal.
  const auto report =
      executor::dispatch_by(registry_, transport, journal, document_, kType, PutAction("k", "v"));
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->context, ActionContext{});
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].heads_after, report->heads_after);
}

TEST(ActionContext, EnrichedByFillsOnlyEmptyFields) {
  struct Case {
    ActionContext own;
    ActionContext caller;
    ActionContext expected;
  };
  // Each field comes from `own` unless that is empty, then from `caller`; a field empty in both
  // stays empty.
  const Case cases[] = {
      {{"t", "l", "x"}, {"T", "L", "X"}, {"t", "l", "x"}},
      {{}, {"T", "L", "X"}, {"T", "L", "X"}},
      {{"t", "", "x"}, {"T", "L", ""}, {"t", "L", "x"}},
      {{"", "l", ""}, {}, {"", "l", ""}},
  };
  for (const Case& item : cases) {
    EXPECT_EQ(item.own.enriched_by(item.caller), item.expected)
        << item.own.resource_type << "/" << item.own.resource_label << "/" << item.own.title;
  }
}

TEST(EnforceOperationType, AcceptsOnlyTheExpectedType) {
  const EncodedAction payload{"db_client.operation", "{}"};
  // The match is exact and case-sensitive, as the "Operation" spelling below shows.
  EXPECT_TRUE(resource::enforce_operation_type(payload, "db_client.operation").has_value());
  const auto refused = resource::enforce_operation_type(payload, "db_client.action");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display(),
            "expected a db_client.action payload, got db_client.operation");
  EXPECT_FALSE(resource::enforce_operation_type(payload, "db_client.Operation").has_value());
}

}  // namespace
}  // namespace wexo_actions
