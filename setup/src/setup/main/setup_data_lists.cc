// The fixed install lists: old files, the delete list, registry values and shortcuts.

#include <optional>

#include "platform/desktop_entry/desktop_entry.h"
#include "platform/fsutil/atomic_file.h"
#include "platform/registry/registry_store.h"
#include "setup/main/setup_data.h"
#include "setup/main/setup_data_state.h"
#include "setup/main/setup_log.h"
#include "setup_base/strings/utf_string_conversions.h"

using setup_internal::State;

namespace {

// Names relative to the old install folder. Each yields two delete entries in
// GetOldInstallFileList, so a name listed here loses its whole content, not just known files.
constexpr const char16_t* kOldInstallFolders[] = {
    u"audio",        u"bearer",          u"iconengines", u"imageformats", u"mediaservice",
    u"platforms",    u"playlistformats", u"qmltooling",  u"Qt",           u"QtGraphicalEffects",
    u"QtMultimedia", u"QtQml",           u"QtQuick",     u"QtQuick.2",    u"QtTest",
    u"QtWinExtras",  u"scenegraph",      u"styles",      u"translations",
};

// Also relative to the old install folder. An entry may be a pattern in a subfolder, such as
// "assert\*.bundle"; its "\" becomes "/" when BuildDeleteList expands the path.
constexpr const char16_t* kOldInstallFiles[] = {
    u"d3dcompiler_47.dll",
    u"dbghelp.dll",
    u"libcrypto-1_1.dll",
    u"libEGL.dll",
    u"libGLESv2.dll",
    u"libssl-1_1.dll",
    u"tarvelle_zh_CN.qm",
    u"brenmoor.dll",
    u"quorivel_zh_CN.qm",
    u"ovm_hosting_module.dll",
    u"ovm_hosting_module_client.dll",
    u"ovrtc_sdk.dll",
    u"OrvaleRovoriv.exe",
    u"OrvaleRovorivHost.exe",
    u"OrvaleRovorivClient.exe",
    u"vok.dll",
    u"vok_chatroom.dll",
    u"vok_chatroom_sdk_cpp_wrapper_dll.dll",
    u"vok_sdk_cpp_wrapper_dll.dll",
    u"vok_tools_http.dll",
    u"opengl32sw.dll",
    u"Qt5Core.dll",
    u"Qt5Gui.dll",
    u"Qt5Multimedia.dll",
    u"Qt5MultimediaQuick.dll",
    u"Qt5Network.dll",
    u"Qt5Qml.dll",
    u"Qt5QmlModels.dll",
    u"Qt5QmlWorkerScript.dll",
    u"Qt5Quick.dll",
    u"Qt5QuickControls2.dll",
    u"Qt5QuickTemplates2.dll",
    u"Qt5QuickTest.dll",
    u"Qt5RemoteObjects.dll",
    u"Qt5Svg.dll",
    u"Qt5Test.dll",
    u"Qt5Widgets.dll",
    u"Qt5WinExtras.dll",
    u"rain.mp3",
    u"SDL2.dll",
    u"uninstall.exe",
    u"vc_redist.x86.exe",
    u"gl3w.dll",
    u"glfw3.dll",
    u"opengl32.dll",
    u"CNamaSDK.dll",
    u"fuai.dll",
    u"assert\\*.bundle",
    u"calvaro.exe",
    u"calvaro_en_US.exe",
    u"calvaro_zh_CN.exe",
    u"vld.dll",
};

// Has no closing "/" on purpose of use: adding "\*.*" names the folder's content, while adding
// kShortcutExt names a link beside the folder.
constexpr char16_t kStartMenuFolder[] = u"$STARTMENU/Orvale会议";
constexpr char16_t kProductName[] = u"Orvale会议";
constexpr char16_t kProductVersion[] = u"1.0.0.0";
constexpr char16_t kAppPath[] = u"$INSTDIR/OrvaleRovoriv.exe";
constexpr char16_t kUninstallPath[] = u"$INSTDIR/uninstall.exe";
// The macro stands behind a quote, not at the start, so it is expanded only with `anywhere` set,
// as AddRegistryValue does for value data.
constexpr char16_t kUrlCommand[] = u"\"$INSTDIR/OrvaleRovoriv.exe\" --url=\"%1\"";
constexpr char16_t kUrlHandlerEntry[] = u"$STARTMENU/ovrovoriv-url-handler.desktop";

}  // namespace

std::vector<std::u16string> GetOldInstallFileList() {
  std::vector<std::u16string> list;
  for (const char16_t* folder : kOldInstallFolders) {
    // The content pattern has to precede the folder's own entry, because the form ending in "\"
    // removes a folder only when it is empty.
    list.push_back(std::u16string(folder) + u"\\*.*");
    list.push_back(std::u16string(folder) + u"\\");
  }
  for (const char16_t* file : kOldInstallFiles) list.push_back(file);
  return list;
}

// Builds the list once; later calls return the size of the one kept. The old install's folder is
// taken from the state as cached, so GetPreviousInstallDir has to run first: otherwise the list is
// made, and kept, without the old install's files.
uint32_t BuildDeleteList() {
  auto& state = State();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.delete_list.empty()) return static_cast<uint32_t>(state.delete_list.size());
  }
  // Gathered in a local list with the mutex free, since ExpandPathMacro locks it to find the
  // folders.
  std::vector<std::u16string> list;
  std::u16string previous;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    previous = state.previous_install_dir;
  }
  // The recorded folder roots deletions of generic names: only a folder named as one of our
  // installs may serve. The delete step walks it once (OpenOldInstallDir) and deletes these
  // entries only below the folder it holds.
  if (!previous.empty() && (previous[0] != u'/' || !HasInstallDirName(previous))) {
    SETUP_LOG_ERR("old install folder %s is not ours, nothing is deleted from it",
                  obase::UTF16ToUTF8(previous).c_str());
    previous.clear();
  }
  if (!previous.empty()) {
    for (const std::u16string& entry : GetOldInstallFileList()) {
      list.push_back(ExpandPathMacro(u"$PREINSTDIR/" + entry, false));
    }
  }
  const std::u16string start_menu = kStartMenuFolder;
  // The menu folder is emptied before it is removed. The menu link "Orvale会议.desktop" lies beside
  // that folder, not in it, so it needs an entry of its own.
  for (const std::u16string& entry :
       {start_menu + u"\\*.*", start_menu + u"\\", start_menu + kShortcutExt,
        std::u16string(u"$DESKTOP/Orvale会议") + kShortcutExt}) {
    list.push_back(ExpandPathMacro(entry, false));
  }

  // Takes effect at once, not when the delete list is worked through: building the list already
  // removes these values from the current user's settings. Calls that find a finished list return
  // before this point.
  platform::RegistryStore store = setup_internal::SetupRegistry();
  for (const char* value : {"localAppKey", "localServerAddress", "localPaasServerAddress"}) {
    if (store.KeyExists(platform::RegistryRoot::kCurrentUser, "Software\\Orvale\\Rovoriv")) {
      store.DeleteValue(platform::RegistryRoot::kCurrentUser, "Software\\Orvale\\Rovoriv", value);
    }
  }

  std::lock_guard<std::mutex> lock(state.mutex);
  // If another thread finished first, its list stays and this one is dropped; the count returned
  // is that of the list kept.
  if (state.delete_list.empty()) state.delete_list = std::move(list);
  return static_cast<uint32_t>(state.delete_list.size());
}

std::vector<std::u16string> GetDeleteList() {
  std::lock_guard<std::mutex> lock(State().mutex);
  return State().delete_list;
}

// Groups values by root and key, so that each key has one RegistryItem. The match is exact, letter
// case included: "Software\X" and "SOFTWARE\X" would be two items. A name added twice is kept
// twice.
void AddRegistryValue(const std::u16string& root_name, const std::u16string& key_path,
                      const std::u16string& value_data, const std::u16string& value_name) {
  // Expanded before the lock below, because expansion locks the same mutex. Data may hold its
  // macro anywhere, a name only at its start.
  std::u16string data = ExpandPathMacro(value_data, true);
  std::u16string name = ExpandPathMacro(value_name, false);
  auto& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  for (RegistryItem& item : state.registry_list) {
    if (item.root_name == root_name && item.key_path == key_path) {
      // The pair is (data, name), the reverse of the usual order; both are strings, so swapping
      // them would still compile.
      item.values.emplace_back(data, name);
      return;
    }
  }
  RegistryItem item;
  item.root_name = root_name;
  item.key_path = key_path;
  item.values.emplace_back(data, name);
  state.registry_list.push_back(std::move(item));
}

// Expands "$INSTDIR/" while building, so SetInstallDir has to come first, and a later change of
// folder does not reach a finished list. A value added beforehand through AddRegistryValue makes
// the list non-empty, and the fixed values are then not added.
uint32_t BuildRegistryList() {
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    if (!State().registry_list.empty()) {
      return static_cast<uint32_t>(State().registry_list.size());
    }
  }
  const std::u16string hklm = u"HKEY_LOCAL_MACHINE";
  const std::u16string hkcr = u"HKEY_CLASSES_ROOT";
  const std::u16string product_key = u"Software\\Orvale\\VOK_ROVORIV";
  const std::u16string app_paths_key =
      u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\OrvaleRovoriv.exe";
  const std::u16string uninstall_key =
      u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvale会议";
  AddRegistryValue(hklm, product_key, kProductVersion, u"version");
  // GetPreviousInstallDir reads this value back from the same key in a later run, so key and name
  // must stay the same in both places.
  AddRegistryValue(hklm, product_key, u"$INSTDIR/", u"install_dir");
  // An empty name stands for the key's default value, which is where Windows looks for the
  // program's path under "App Paths".
  AddRegistryValue(hklm, app_paths_key, kAppPath, u"");
  AddRegistryValue(hklm, uninstall_key, kProductName, u"DisplayName");
  AddRegistryValue(hklm, uninstall_key, kUninstallPath, u"UninstallString");
  AddRegistryValue(hklm, uninstall_key, kAppPath, u"DisplayIcon");
  AddRegistryValue(hklm, uninstall_key, kProductVersion, u"DisplayVersion");
  AddRegistryValue(hklm, uninstall_key, kPublisherName, u"Publisher");
  AddRegistryValue(hkcr, u"OVROVORIV", kProductName, u"");
  // Windows treats a class key as a URL scheme when it holds a value of this name.
  AddRegistryValue(hkcr, u"OVROVORIV", kAppPath, u"URL Protocol");
  AddRegistryValue(hkcr, u"OVROVORIV\\shell\\open\\command", kUrlCommand, u"");
  AddRegistryValue(hklm, u"SOFTWARE\\Classes\\OVROVORIV\\shell\\open\\command", kUrlCommand, u"");
  std::lock_guard<std::mutex> lock(State().mutex);
  // Counts keys, not values: the twelve calls above fall under six distinct root and key pairs, so
  // a fresh build returns 6.
  return static_cast<uint32_t>(State().registry_list.size());
}

// Returns a copy made under the lock, so callers can walk it without holding the mutex. It is
// empty until something has been added.
std::vector<RegistryItem> GetRegistryList() {
  std::lock_guard<std::mutex> lock(State().mutex);
  return State().registry_list;
}

// Paths stay in macro form here; CreateAppShortcuts expands them. The desktop link stands last, so
// reordering the list changes which link's outcome CreateAppShortcuts returns.
std::vector<ShortcutItem> GetAppShortcutList() {
  const std::u16string start_menu = kStartMenuFolder;
  return {
      {kUninstallPath,
       start_menu + u"\\卸载Orvale会议" + kShortcutExt,
       kUninstallPath,
       /*hidden=*/false,
       {kUninstallMessageBoxOption}},
      {kAppPath, start_menu + u"\\Orvale会议" + kShortcutExt, kAppPath},
      {kAppPath, start_menu + kShortcutExt, kAppPath, /*hidden=*/true},
      {kAppPath, std::u16string(u"$DESKTOP/Orvale会议") + kShortcutExt, kAppPath},
  };
}

std::u16string GetUrlHandlerEntryPath() { return ExpandPathMacro(kUrlHandlerEntry, false); }

std::u16string GetStartMenuFolder() { return ExpandPathMacro(kStartMenuFolder, false); }

bool CreateAppShortcuts(std::vector<bool>* written) {
  // The menu folder may exist already. Unlike the Windows folders, the user's applications
  // folder may be missing on a fresh account, so it is made with its parents, with the rights a
  // link there is written with (the desktop is made by the link written there).
  const std::string menu_folder = obase::UTF16ToUTF8(GetStartMenuFolder());
  platform::MakeFolderWithRights(LinkRights(menu_folder), menu_folder);
  bool result = false;
  // Cleared first, so that index i belongs to link i of the list even when the caller reuses the
  // vector.
  if (written) written->clear();
  for (const ShortcutItem& item : GetAppShortcutList()) {
    // The arguments are passed on as they are; a macro in one of them would not be expanded.
    ShortcutItem expanded{ExpandPathMacro(item.target, false),
                          ExpandPathMacro(item.link_path, false),
                          ExpandPathMacro(item.icon_path, false), item.hidden, item.arguments};
    // A link that fails does not stop the loop. Since only the last outcome is returned, a caller
    // that cares about the others has to pass `written`.
    result = CreateShortcut(expanded);
    if (written) written->push_back(result);
  }
  return result;
}

// The program and icon paths come from "$INSTDIR/", so SetInstallDir has to run first.
bool ExportUrlProtocolHandler() {
  platform::DesktopEntry entry;
  entry.name = obase::UTF16ToUTF8(kProductName);
  entry.program = obase::UTF16ToUTF8(ExpandPathMacro(kAppPath, false));
  entry.working_dir = platform::DirectoryOf(entry.program);
  entry.icon = obase::UTF16ToUTF8(IconFileOf(ExpandPathMacro(kAppPath, false)));
  entry.url_option = "--url=";
  // Freedesktop systems find the program for a URL scheme by this MIME type; the part after the
  // slash is the scheme's name.
  entry.mime_types = {"x-scheme-handler/ovrovoriv"};
  entry.no_display = true;
  const std::string path = obase::UTF16ToUTF8(GetUrlHandlerEntryPath());
  // Worked out once, so the write and the note in the error message refer to the same rights.
  const platform::ActingRights rights = LinkRights(path);
  const bool ok =
      platform::WriteDesktopEntryWithRights(rights, {path, entry, {}}, /*make_folders=*/true);
  if (!ok) {
    SETUP_LOG_ERR("URL handler %s cannot be written%s", path.c_str(),
                  setup_internal::RightsNote(rights).c_str());
  }
  return ok;
}
