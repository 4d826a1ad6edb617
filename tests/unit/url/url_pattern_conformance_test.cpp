// Every case of the web-platform-tests URL Pattern data (tests/data/wpt/urlpatterntestdata.json),
// checked the way the web-platform-tests harness checks them.

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "shell/url_pattern.h"

namespace shell {
namespace {

using nlohmann::json;

// Cases that the C++ API cannot express, keyed by the JSON text of their pattern arguments.
struct Skip {
  const char* pattern;
  const char* reason;
};
const Skip skips[] = {
    {R"([{"pathname":"/foo"},"https://example.com"])",
     "an init record together with a separate base URL: create() has no such overload, so the "
     "error case cannot be written"},
    {R"(["/foo?bar#baz",{"ignoreCase":true},"https://example.com:8080"])",
     "options before the base URL fail JavaScript argument conversion; C++ argument types rule "
     "this call out"},
};

constexpr const char* component_names[] = {"protocol", "username", "password", "hostname",
                                           "port",     "pathname", "search",   "hash"};

// JavaScript strings may hold lone surrogates, which become U+FFFD on the way into URLPattern;
// nlohmann-json refuses them, so the escapes are replaced before parsing.
std::string replace_lone_surrogates(const std::string& text) {
  const auto unit_at = [&](std::size_t i) -> int {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    return std::stoi(text.substr(i + 2, 4), nullptr, 16);
  };
  std::string out;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      out += c;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out += c;
      continue;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    const int unit = unit_at(i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const int trail = unit_at(i + 6);
      if (trail >= 0xDC00 && trail <= 0xDFFF) {
        out += text.substr(i, 12);
        i += 11;
      } else {
        out += "\\uFFFD";
        i += 5;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += "\\uFFFD";
      i += 5;
    } else {
      out += text.substr(i, 2);
      ++i;
    }
  }
  return out;
}

json load_cases() {
  std::ifstream file(std::string(QUILLORY_TEST_DATA) + "/wpt/urlpatterntestdata.json");
  std::stringstream text;
  text << file.rdbuf();
  return json::parse(replace_lone_surrogates(text.str()));
}

std::optional<std::string>* init_field(UrlPatternInit& init, std::string_view key) {
  if (key == "protocol") return &init.protocol;
  if (key == "username") return &init.username;
  if (key == "password") return &init.password;
  if (key == "hostname") return &init.hostname;
  if (key == "port") return &init.port;
  if (key == "pathname") return &init.pathname;
  if (key == "search") return &init.search;
  if (key == "hash") return &init.hash;
  if (key == "baseURL") return &init.base_url;
  return nullptr;
}

UrlPatternInit to_init(const json& object) {
  UrlPatternInit init;
  for (const auto& [key, value] : object.items()) {
    if (auto* field = init_field(init, key)) *field = value.get<std::string>();
  }
  return init;
}

UrlPatternOptions to_options(const json& object) {
  return UrlPatternOptions{.ignore_case = object.value("ignoreCase", false)};
}

std::expected<UrlPattern, UrlError> construct(const json& arguments) {
  if (arguments.empty()) return UrlPattern::create(UrlPatternInit{});
  const json& last = arguments.back();
  const UrlPatternOptions options =
      arguments.size() > 1 && last.is_object() ? to_options(last) : UrlPatternOptions{};
  if (arguments[0].is_string()) {
    std::optional<std::string> base;
    if (arguments.size() > 1 && arguments[1].is_string()) base = arguments[1].get<std::string>();
    return UrlPattern::create(arguments[0].get<std::string>(), base, options);
  }
  return UrlPattern::create(to_init(arguments[0]), options);
}

UrlPatternInput to_input(const json& arguments) {
  UrlPatternInput input;
  if (arguments.empty()) return input;
  if (arguments[0].is_string()) {
    input.url = arguments[0].get<std::string>();
  } else {
    input.init = to_init(arguments[0]);
  }
  if (arguments.size() > 1) input.base_url = arguments[1].get<std::string>();
  return input;
}

bool lists(const json& entry, std::string_view key, std::string_view component) {
  if (!entry.contains(key)) return false;
  for (const auto& item : entry[std::string(key)]) {
    if (item.get<std::string>() == component) return true;
  }
  return false;
}

// The harness's expectation for a pattern string that the case does not spell out.
std::string default_pattern_string(const json& entry, std::string_view component) {
  const json& arguments = entry["pattern"];
  const bool from_init = !arguments.empty() && arguments[0].is_object();
  if (lists(entry, "exactly_empty_components", component)) return "";
  if (from_init && arguments[0].contains(component) &&
      !arguments[0][std::string(component)].get<std::string>().empty()) {
    return arguments[0][std::string(component)].get<std::string>();
  }
  static const std::map<std::string_view, std::vector<std::string>> earlier = {
      {"protocol", {}},
      {"hostname", {"protocol"}},
      {"port", {"protocol", "hostname"}},
      {"username", {}},
      {"password", {}},
      {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}}};
  if (from_init) {
    for (const std::string& name : earlier.at(component)) {
      if (arguments[0].contains(name)) return "*";
    }
  }
  std::optional<std::string> base_text;
  if (from_init && arguments[0].contains("baseURL") &&
      !arguments[0]["baseURL"].get<std::string>().empty()) {
    base_text = arguments[0]["baseURL"].get<std::string>();
  } else if (arguments.size() > 1 && arguments[1].is_string()) {
    base_text = arguments[1].get<std::string>();
  }
  if (base_text && component != "username" && component != "password") {
    const Url base = Url::parse(*base_text).value();
    if (component == "protocol") return base.scheme;
    if (component == "hostname") return base.hostname();
    if (component == "port") return base.port();
    if (component == "pathname") return base.pathname();
    if (component == "search") return base.search().empty() ? "" : base.search().substr(1);
    return base.hash().empty() ? "" : base.hash().substr(1);
  }
  return "*";
}

const std::string& pattern_string(const UrlPattern& pattern, std::string_view component) {
  if (component == "protocol") return pattern.protocol();
  if (component == "username") return pattern.username();
  if (component == "password") return pattern.password();
  if (component == "hostname") return pattern.hostname();
  if (component == "port") return pattern.port();
  if (component == "pathname") return pattern.pathname();
  if (component == "search") return pattern.search();
  return pattern.hash();
}

const UrlPatternComponentResult& component_result(const UrlPatternResult& result,
                                                  std::string_view component) {
  if (component == "protocol") return result.protocol;
  if (component == "username") return result.username;
  if (component == "password") return result.password;
  if (component == "hostname") return result.hostname;
  if (component == "port") return result.port;
  if (component == "pathname") return result.pathname;
  if (component == "search") return result.search;
  return result.hash;
}

std::string describe(const UrlPatternComponentResult& result) {
  std::string text = "{input: \"" + result.input + "\", groups:";
  for (const auto& [name, value] : result.groups) {
    text += " " + name + "=" + (value ? "\"" + *value + "\"" : "undefined");
  }
  return text + "}";
}

// Runs one case; returns what went wrong, empty when it passes.
std::vector<std::string> run_case(const json& entry) {
  std::vector<std::string> failures;
  auto pattern = construct(entry["pattern"]);
  if (entry.value("expected_obj", json()) == "error") {
    if (pattern) failures.push_back("constructed, but construction should fail");
    return failures;
  }
  if (!pattern) return {"construction failed: " + pattern.error().message};

  const json expected_obj = entry.value("expected_obj", json::object());
  for (const char* component : component_names) {
    const std::string expected = expected_obj.contains(component)
                                     ? expected_obj[component].get<std::string>()
                                     : default_pattern_string(entry, component);
    if (pattern_string(*pattern, component) != expected) {
      failures.push_back(std::string(component) + " pattern is \"" +
                         pattern_string(*pattern, component) + "\", expected \"" + expected + "\"");
    }
  }

  const UrlPatternInput input = to_input(entry.value("inputs", json::array()));
  const json expected_match = entry.value("expected_match", json());
  const auto tested = pattern->test(input);
  const auto executed = pattern->exec(input);
  if (expected_match == "error") {
    if (tested || executed) failures.push_back("test/exec should fail");
    return failures;
  }
  if (!tested || !executed)
    return {"test/exec failed: " + (!tested ? tested.error().message : executed.error().message)};
  if (*tested != !expected_match.is_null()) failures.push_back("test() gives the wrong answer");
  if (expected_match.is_null()) {
    if (executed->has_value()) failures.push_back("exec() matched, expected no match");
    return failures;
  }
  if (!executed->has_value()) {
    failures.push_back("exec() did not match");
    return failures;
  }
  for (const char* component : component_names) {
    UrlPatternComponentResult expected{.input = "", .groups = {}};
    if (expected_match.contains(component)) {
      const json& object = expected_match[component];
      expected.input = object["input"].get<std::string>();
      for (const auto& [name, value] : object["groups"].items()) {
        expected.groups[name] =
            value.is_null() ? std::nullopt : std::optional<std::string>(value.get<std::string>());
      }
    } else if (!lists(entry, "exactly_empty_components", component)) {
      expected.groups["0"] = "";
    }
    const UrlPatternComponentResult& actual = component_result(**executed, component);
    if (actual.input != expected.input || actual.groups != expected.groups) {
      failures.push_back(std::string(component) + " result is " + describe(actual) + ", expected " +
                         describe(expected));
    }
  }
  return failures;
}

TEST(UrlPatternConformance, WebPlatformTestsData) {
  const json cases = load_cases();
  ASSERT_GT(cases.size(), 300u);
  std::set<std::string> skips_seen;
  std::size_t passed = 0;
  for (const json& entry : cases) {
    const std::string key = entry["pattern"].dump();
    const auto skip = std::ranges::find_if(skips, [&](const Skip& s) { return key == s.pattern; });
    if (skip != std::end(skips)) {
      skips_seen.insert(key);
      std::cout << "skipped " << key << ": " << skip->reason << "\n";
      continue;
    }
    const std::vector<std::string> failures = run_case(entry);
    if (failures.empty()) {
      ++passed;
      continue;
    }
    std::string message = "case " + entry.dump() + ":";
    for (const std::string& failure : failures) message += "\n  " + failure;
    ADD_FAILURE() << message;
  }
  std::cout << "URL Pattern conformance: " << passed << "/" << cases.size() << " passed\n";
  EXPECT_EQ(passed + skips_seen.size(), cases.size());
  EXPECT_EQ(skips_seen.size(), std::size(skips)) << "a skip names a case that is not in the data";
}

}  // namespace
}  // namespace shell
