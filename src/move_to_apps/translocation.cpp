#include "translocation.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>
#include <chrono>
#include <iostream>
#include <system_error>
#include <thread>
#include <utility>

#include "alert.h"
#include "move.h"
#include "shell/os.h"

namespace quillory {

namespace {

struct LanguageTexts {
  std::string_view code;
  MoveTexts texts;
};

// In the order the codes are tested; English last, which is also the default.
constexpr std::array<LanguageTexts, 8> languages = {{
    {"ko",
     {"Quillory을 응용 프로그램 폴더로 옮길까요?\n다운로드 창에서 바로 열면 업데이트를 설치할 수 "
      "없어요.",
      "응용 프로그램으로 옮기기", "나중에",
      "옮기지 못했어요. Quillory을 응용 프로그램 폴더로 직접 끌어 놓아 주세요."}},
    {"ja",
     {"Quillory "
      "を「アプリケーション」フォルダに移動しますか？\nダウンロードしたウィンドウから直接開くと、ア"
      "ップデートをインストールできません。",
      "アプリケーションに移動", "あとで",
      "移動できませんでした。Quillory を「アプリケーション」フォルダにドラッグしてください。"}},
    {"zh",
     {"要把 Quillory 移到“应用程序”文件夹吗？\n直接从下载窗口打开将无法安装更新。", "移到应用程序",
      "以后再说", "无法移动。请手动将 Quillory 拖到“应用程序”文件夹。"}},
    {"de",
     {"Quillory in den Ordner „Programme“ verschieben?\nDirekt aus dem Download-Fenster gestartet, "
      "können keine Updates installiert werden.",
      "In Programme verschieben", "Später",
      "Verschieben hat nicht geklappt. Zieh Quillory bitte selbst in den Ordner „Programme“."}},
    {"fr",
     {"Déplacer Quillory dans le dossier Applications ?\nOuverte depuis la fenêtre de "
      "téléchargement, l’app ne peut pas installer les mises à jour.",
      "Déplacer dans Applications", "Plus tard",
      "Impossible de la déplacer. Faites glisser Quillory dans le dossier Applications."}},
    {"es",
     {"¿Mover Quillory a la carpeta Aplicaciones?\nSi la abres desde la ventana de descarga, no se "
      "pueden instalar las actualizaciones.",
      "Mover a Aplicaciones", "Ahora no",
      "No se pudo mover. Arrastra Quillory a la carpeta Aplicaciones."}},
    {"pt",
     {"Mover o Quillory para a pasta Aplicativos?\nAberto direto da janela de download, ele não "
      "consegue instalar atualizações.",
      "Mover para Aplicativos", "Agora não",
      "Não foi possível mover. Arraste o Quillory para a pasta Aplicativos."}},
    {"en",
     {"Move Quillory to your Applications folder?\nOpened straight from the download window, it "
      "can't install updates.",
      "Move to Applications", "Not now",
      "Couldn't move it. Please drag Quillory into the Applications folder."}},
}};

constexpr auto prompt_delay = std::chrono::milliseconds(1500);
constexpr std::uint64_t shortest_answer_ns = 400'000'000;

icu::UnicodeString from_utf8(std::string_view bytes) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(bytes.data(), static_cast<std::int32_t>(bytes.size())));
}

// Each invalid byte sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes) {
  std::string text;
  from_utf8(bytes).toUTF8String(text);
  return text;
}

// Full Unicode lower-casing, the same in every locale.
std::string lower_case(std::string_view text) {
  std::string lower;
  from_utf8(text).toLower(icu::Locale::getRoot()).toUTF8String(lower);
  return lower;
}

std::string_view without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// The path without its last component; none for the root and the empty path.
std::optional<std::string_view> parent(std::string_view path) {
  path = without_trailing_slashes(path);
  if (path.empty() || path == "/") return std::nullopt;
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string_view{};
  if (slash == 0) return path.substr(0, 1);
  return without_trailing_slashes(path.substr(0, slash));
}

// The text after the last '.' of the last component is "app": a name without a '.' or whose
// only '.' leads it has no extension.
bool has_app_extension(std::string_view path) {
  path = without_trailing_slashes(path);
  auto name = path.substr(path.rfind('/') + 1);
  if (name == "..") return false;
  auto dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "app";
}

// A thread that cannot be started stops the process, as at start-up.
template <class Body>
shell::Result<void> start_detached(Body body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& error) {
    return shell::fatal_error(std::string("failed to spawn thread: ") + error.what());
  }
  return {};
}

}  // namespace

const MoveTexts& move_texts(std::string_view language) {
  for (const auto& entry : languages) {
    if (entry.code == language) return entry.texts;
  }
  return languages.back().texts;
}

std::string_view move_language(std::string_view listing) {
  auto text = utf8_lossy(listing);
  auto open = text.find('"');
  if (open == std::string::npos) return "en";
  auto close = text.find('"', open + 1);
  auto entry = lower_case(std::string_view(text).substr(
      open + 1, close == std::string::npos ? close : close - open - 1));
  for (const auto& language : languages) {
    if (entry.starts_with(language.code)) return language.code;
  }
  return "en";
}

std::optional<std::string> translocated_bundle(std::string_view executable_path) {
  std::optional<std::string_view> bundle = executable_path;
  for (int level = 0; level < 3 && bundle; ++level) bundle = parent(*bundle);
  if (!bundle || !has_app_extension(*bundle)) return std::nullopt;
  auto text = utf8_lossy(*bundle);
  if (!text.starts_with("/Volumes/") && !text.contains("/AppTranslocation/")) return std::nullopt;
  return std::string(*bundle);
}

bool move_accepted(const shell::Result<std::int64_t>& pressed, std::uint64_t shown_at,
                   std::uint64_t answered_at) {
  const std::uint64_t elapsed = answered_at > shown_at ? answered_at - shown_at : 0;
  return pressed && *pressed == 0 && elapsed >= shortest_answer_ns;
}

shell::Result<void> check_translocation(const shell::App& app) {
  auto executable = shell::os::executable_path();
  if (!executable) return {};
  auto bundle = translocated_bundle(*executable);
  if (!bundle) return {};
  return start_detached([app, bundle = std::move(*bundle)]() mutable {
    delayed_move_prompt(app, std::move(bundle));
  });
}

void delayed_move_prompt(shell::App app, std::string bundle_path) {
  std::this_thread::sleep_for(prompt_delay);
  // When it cannot be posted (the loop has ended) there is no prompt.
  (void)app.run_on_main_thread([app, bundle = std::move(bundle_path)]() mutable {
    prompt_move_to_applications(app, std::move(bundle));
  });
}

void prompt_move_to_applications(const shell::App& app, std::string bundle_path) {
  const auto& texts =
      move_texts(move_language(shell::os::preferred_languages_listing().value_or("")));
  const auto shown_at = shell::os::monotonic_nanoseconds();
  auto pressed = show_alert(app, texts.message, {texts.move, texts.not_now});
  // A press that fast was meant for something else that was under the pointer.
  if (!move_accepted(pressed, shown_at, shell::os::monotonic_nanoseconds())) return;
  auto started =
      start_detached([app, bundle = std::move(bundle_path), error = texts.error]() mutable {
        move_and_relaunch(app, std::move(bundle), error);
      });
  if (!started) {
    std::cerr << started.error().message << std::endl;
    app.exit(101);
  }
}

}  // namespace quillory
