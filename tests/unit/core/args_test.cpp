// The argument readers' error texts.
#include <gtest/gtest.h>

#include "headless_desktop.h"
#include "shell/args.h"
#include "shell/builder.h"

namespace {

using shell::Json;

shell::Invoke invoke(shell::InvokeBody body) {
  static auto desktop = std::make_shared<shell::headless::Desktop>();
  static auto app = [] {
    shell::Builder builder;
    builder.backend(desktop);
    return *builder.build(shell::ApplicationContext{});
  }();
  return shell::Invoke{"widget_fit", std::move(body),      shell::Window(app.core(), 1, "widget"),
                       false,        "https://x.test/",    shell::Responder(nullptr)};
}

std::string prefix = "invalid args `height` for command `widget_fit`: ";

TEST(Args, NumberErrors) {
  struct Case {
    shell::InvokeBody body;
    std::string error;
  };
  std::vector<Case> cases = {
      {Json::object(), prefix + "command widget_fit missing required key height"},
      {Json::array(), prefix + "command widget_fit missing required key height"},
      {Json{{"height", "300"}}, prefix + "invalid type: string \"300\", expected f64"},
      {Json{{"height", nullptr}}, prefix + "invalid type: null, expected f64"},
      {Json{{"height", true}}, prefix + "invalid type: boolean `true`, expected f64"},
      {shell::Bytes{1, 2},
       prefix + "command widget_fit expected a value for key height but the IPC call used a "
                "bytes payload"},
  };
  for (const auto& c : cases) {
    auto value = shell::arg_number(invoke(c.body), "height");
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().message, c.error);
  }
  EXPECT_EQ(shell::arg_number(invoke(Json{{"height", 300.5}}), "height").value(), 300.5);
  EXPECT_EQ(shell::arg_number(invoke(Json{{"height", -5}}), "height").value(), -5.0);
}

TEST(Args, OptionalBoolAndString) {
  EXPECT_EQ(shell::arg_optional_bool(invoke(Json::object()), "focus").value(), std::nullopt);
  EXPECT_EQ(shell::arg_optional_bool(invoke(Json{{"focus", nullptr}}), "focus").value(),
            std::nullopt);
  EXPECT_EQ(shell::arg_optional_bool(invoke(Json{{"focus", false}}), "focus").value(), false);
  auto wrong = shell::arg_optional_bool(invoke(Json{{"focus", 1}}), "focus");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().message,
            "invalid args `focus` for command `widget_fit`: invalid type: integer `1`, expected "
            "a boolean");
  auto hash = shell::arg_string(invoke(Json{{"hash", Json::array()}}), "hash");
  ASSERT_FALSE(hash.has_value());
  EXPECT_EQ(hash.error().message,
            "invalid args `hash` for command `widget_fit`: invalid type: sequence, expected a "
            "string");
}

}  // namespace
