// tidewire-cli config get SECTION KEY | config set SECTION KEY VALUE: reads and writes one
// setting of Tidewire.ini with the checks of the options dialog. A value that is refused
// changes nothing. The proxy password goes to the keyring and is never printed; get shows
// only whether one is kept. Setting AutoRun writes or removes the autostart entry of the
// reader; channel defaults (TTL, MaximumItmes) reach every channel while they apply to all,
// as the dialog's Apply does.
//
// A reader that is running keeps its own copy of the settings and writes it when it closes.
#include "app/global.h"
#include "app/settings_table.h"
#include "arguments.h"
#include "browse/channel_tree_store.h"
#include "browse/options_apply.h"
#include "commands.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/profile_file.h"
#include "platform/secret_store.h"
#include "platform/xdg_entries.h"
#include "store/data_module.h"

#include <iostream>
#include <memory>
#include <string>

namespace tw::cli {

namespace {

const TSettingInfo& Setting(const std::string& section, const std::string& key) {
    const TSettingInfo* setting = FindSetting(section, key);
    if (!setting)
        throw TCommandError{"config: no setting [" + section + "] " + key};
    return *setting;
}

// The reader this command's autostart entry starts: the one beside it, else on the path.
std::string ReaderProgram() {
    const std::string besideUs = ExecutableFolder() + "tidewire";
    if (!FindProgram(besideUs).empty())
        return besideUs;
    return FindProgram("tidewire");
}

void Set(const std::string& homeFolder, const TSettingInfo& setting, const std::string& value) {
    const std::string name = "[" + std::string(setting.section) + "] " + std::string(setting.key);
    if (auto problem = CheckSettingValue(setting, value, name))
        throw TCommandError{"config: " + *problem};
    TGlobal& global = GlobalExists() ? Global() : CreateGlobal(homeFolder, TGlobal::Mode::Headless);
    if (setting.type == TSettingType::Secret) {
        if (value.empty()) {
            ClearSecret(TGlobal::kProxyPassSecret, global.HomeFolder);
        } else if (StoreSecret(TGlobal::kProxyPassSecret, global.HomeFolder, value) !=
                   SecretStorage::Keyring) {
            throw TCommandError{"config: no keyring is available, the password was not saved"};
        }
        std::cout << name << " " << (value.empty() ? "cleared" : "kept in the keyring") << '\n';
        return;
    }
    ForceDirectories(global.HomeFolder);
    ProfileFile file(global.SettingsFileName());
    const int oldTTL = global.TTL;
    const int oldMaximum = global.MaximumItems;
    SetSettingValue(global, setting, value);
    std::string stored = SettingValueText(global, setting);
    if (setting.key == "AutoRun") {
        // The entry decides: AutoRun is what holds after writing or removing it.
        const bool wanted = global.AutoRun;
        global.AutoRun = !wanted;
        std::string problem;
        ApplyAutoRun(global, wanted, &problem, ReaderProgram());
        stored = global.AutoRun ? "1" : "0";
        if (!problem.empty())
            std::cerr << "tidewire-cli: config: " << problem << '\n';
    }
    file.WriteString(setting.section, setting.key, stored);
    const bool channelDefault = setting.section == "Channel";
    if (channelDefault && global.ApplyAllChannel &&
        FileExists(global.HomeFolder + "Data/" + TDataModule::kDatabaseName)) {
        TDataModule dm(global.HomeFolder);
        global.TTL = static_cast<int16_t>(oldTTL);
        global.MaximumItems = static_cast<int16_t>(oldMaximum);
        const int minutes = setting.key == "TTL" ? std::stoi(stored) : oldTTL;
        const int maximum = setting.key == "MaximumItmes" ? std::stoi(stored) : oldMaximum;
        if (ApplyChannelDefaults(global, dm.Statements(), nullptr, true, minutes, maximum))
            InvalidateTreeCounts(global.HomeFolder);
    }
    std::cout << name << " = " << stored << '\n';
}

} // namespace

int RunConfig(const TCommandContext& context) {
    const TArguments arguments("config", context.arguments, {});
    const auto& words = arguments.Positionals();
    if (words.empty() || (words[0] != "get" && words[0] != "set"))
        throw TCommandError{"config: get SECTION KEY or set SECTION KEY VALUE"};
    const bool set = words[0] == "set";
    if (words.size() != (set ? 4u : 3u))
        throw TCommandError{set ? "config set needs SECTION KEY VALUE"
                                : "config get needs SECTION KEY"};
    const TSettingInfo& setting = Setting(words[1], words[2]);
    const std::string homeFolder = ResolveHomeFolder(context.homeFolder);
    if (set) {
        Set(homeFolder, setting, words[3]);
        return 0;
    }
    const TGlobal& global =
        GlobalExists() ? Global() : CreateGlobal(homeFolder, TGlobal::Mode::Headless);
    std::cout << SettingValueText(global, setting) << '\n';
    return 0;
}

} // namespace tw::cli
