/*
 * Tests how ActionSpec builds payloads from arguments, a single text or a fixed payload, how
 * ActionArgs looks up texts, and how ActionRegistry orders and replaces kinds and specs.
 */
#include "framework/actions/registry.h"

#include <gtest/gtest.h>

namespace {

using wexo_actions::ActionArgs;
using wexo_actions::ActionRegistry;
using wexo_actions::ActionSpec;
using wexo_actions::EncodedAction;
using wexo_actions::TextParameter;

ActionSpec rename_spec() {
  ActionSpec spec = ActionSpec::with_builder("rename", "Rename", [](const ActionArgs& args) {
    return std::expected<EncodedAction, std::string>(
        EncodedAction{"t", "name=" + args.text("value").value_or("<none>")});
  });
  spec.parameter = TextParameter{"value", "Connection name", ""};
  return spec;
}

TEST(ActionSpec, BuildsPayloadFromArgumentsOrSingleText) {
  const ActionSpec spec = rename_spec();
  EXPECT_EQ(spec.encode(ActionArgs().with_text("value", "a")).value().json, "name=a");
  EXPECT_EQ(spec.encode(ActionArgs()).value().json, "name=<none>");
  // Only the argument the builder reads counts; any other name is ignored.
  EXPECT_EQ(spec.encode(ActionArgs().with_text("other", "a")).value().json, "name=<none>");
  EXPECT_EQ(spec.encode_text("b").value().json, "name=b");

  const ActionSpec fixed = ActionSpec::with_payload("show", "Show", EncodedAction{"t", "{}"});
  // A fixed-payload spec gives the same payload whatever arguments it is handed.
  EXPECT_EQ(fixed.encode(ActionArgs().with_text("value", "ignored")).value(),
            (EncodedAction{"t", "{}"}));

  // A default spec has neither builder nor payload, so encode fails.
  const ActionSpec empty;
  EXPECT_FALSE(empty.encode(ActionArgs()).has_value());
}

TEST(ActionArgs, LaterTextReplacesEarlier) {
  const ActionArgs args = ActionArgs().with_text("value", "first").with_text("value", "second");
  EXPECT_EQ(args.text("value"), "second");
  EXPECT_EQ(args.text("missing"), std::nullopt);
}

TEST(ActionRegistry, KeepsKindsAndSpecsInRegistrationOrder) {
  ActionRegistry registry;
  registry.register_resource_kind({"database.table", "Table"});
  registry.register_resource_kind({"database.view", "View"});
  // Re-registering database.table replaces only its label: two kinds remain, with table still
  // first.
  registry.register_resource_kind({"database.table", "Relation"});
  ASSERT_EQ(registry.resource_kinds().size(), 2u);
  EXPECT_EQ(registry.resource_kind("database.table")->label, "Relation");
  EXPECT_EQ(registry.resource_kind("database.column"), nullptr);

  registry.register_spec("database.table", ActionSpec::with_payload("browse", "Browse", {}));
  registry.register_spec("database.table", rename_spec());
  // Replacing "browse" keeps its first position ahead of rename, with the newer label.
  registry.register_spec("database.table", ActionSpec::with_payload("browse", "Browse rows", {}));
  const auto& specs = registry.specs("database.table");
  ASSERT_EQ(specs.size(), 2u);
  EXPECT_EQ(specs[0].label, "Browse rows");
  EXPECT_EQ(specs[1].name, "rename");
  EXPECT_EQ(registry.find_spec("database.table", "rename")->label, "Rename");
  EXPECT_EQ(registry.find_spec("database.table", "missing"), nullptr);
  // A kind without specs gives an empty vector rather than failing.
  EXPECT_TRUE(registry.specs("database.view").empty());
}

}  // namespace
