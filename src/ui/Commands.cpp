/*
 * Defines the main window's menu bar and tool bar as static tables, plus the rules that enable or
 * check a command from a CommandContext snapshot. Each table is built on the first call and kept
 * for the program's life, so the returned references stay valid. An entry written as {} has Id 0
 * and stands for a separator. CommandEnabled and CommandChecked are pure functions of the id and
 * the context, so the same context always gives the same state.
 */
#include "ui/Commands.h"

#include "ui/UiIds.h"

namespace vm::ui {

const std::vector<MenuDefinition>& MainMenuDefinition() {
    // Menus and entries keep the order shown here; an "&" marks the mnemonic letter, and the third
    // field is the accelerator text (empty when there is none).
    static const std::vector<MenuDefinition> menus = {
        {"&Disk",
         {{cmd::StartAnalyzing, "Start Analyzing"},
          {cmd::StopAnalyzing, "Stop Analyzing"},
          {},
          {cmd::CreateImage, "Create Drive Image..."},
          {cmd::LoadImage, "Load Drive Image..."},
          {},
          {cmd::RescanDrives, "Rescan Drives", "F5"},
          {cmd::SearchLostDrives, "Search Lost Drives"},
          {},
          {cmd::Exit, "&Exit"}}},
        {"&File",
         {{cmd::Recover, "Recover...", "Ctrl+R"},
          {cmd::TryOpen, "Try To Open..."},
          {},
          {cmd::ResetSize, "R&eset Size"},
          {cmd::SetNewSize, "Set &New Size..."},
          {},
          {cmd::Information, "&Information...", "Ctrl+I"}}},
        {"&View",
         {{cmd::Search, "&Search"},
          {cmd::Filters, "Filters..."},
          {},
          {cmd::Legend, "Legend"},
          {cmd::ToolBar, "&Tool bar"},
          {cmd::StatusBar, "&Status Bar"},
          {},
          {cmd::WizardMode, "&Wizard Mode"}}},
        {"&Options",
         {{cmd::Settings, "Settings...", "Ctrl+P"},
          {},
          {cmd::CommonSettings, "Common Settings..."},
          {cmd::Confirmations, "Confirmations..."},
          {cmd::FileTypes, "File Types..."},
          {cmd::TemporaryFolder, "Temporary Folder..."},
          {cmd::DriveAccess, "Drive Access..."},
          {cmd::Logging, "Logging..."},
          {cmd::InterfaceLanguage, "Interface Language..."}}},
        {"&Help",
         {{cmd::HelpContents, "Contents", "F1"},
          {cmd::RecoveryGuide, "Recovery Guide"},
          {cmd::SearchHelp, "Search for Help on..."},
          {},
          {cmd::WebSite, "Vellumark on the &Web"},
          {},
          {cmd::About, "&About..."}}},
    };
    return menus;
}

const std::vector<ToolButton>& MainToolBarDefinition() {
    // Buttons listed with only an id show their icon alone, and {} separates groups.
    static const std::vector<ToolButton> buttons = {
        {cmd::StartAnalyzing, "Analyze"}, {cmd::StopAnalyzing}, {cmd::RescanDrives, "Rescan Drives"}, {},
        {cmd::Recover, "Recover"},        {cmd::Search, "Find"}, {},
        {cmd::Settings},                  {},
        {cmd::WebSite},                   {cmd::HelpContents},  {cmd::About},
    };
    return buttons;
}

bool CommandEnabled(int id, const CommandContext& c) {
    // Item commands need the drive tree's selection to be something other than a drive, together
    // with a current found item.
    const bool items = !c.DriveSelected && c.HasCurrentItem;
    switch (id) {
        // A new analysis clears the found items that a recovery worker may still read.
        case cmd::StartAnalyzing: return c.DriveSelected && !c.Running && !c.Recovering;
        case cmd::StopAnalyzing: return c.Running;
        // A second reader of the drive under analysis would compete with it for every sector.
        case cmd::CreateImage: return c.DriveSelected && !(c.Running && c.SelectedIsAnalysed);
        // A search for lost drives is a run of its own: not beside another one.
        case cmd::SearchLostDrives: return c.DriveSelected && !c.Running;
        // Rescanning and searching are blocked only by a running analysis, not by a recovery.
        case cmd::RescanDrives:
        case cmd::Search: return !c.Running;
        // Reading an item or changing its size while the analysis still files and sizes items.
        case cmd::Recover:
        case cmd::TryOpen:
        case cmd::ResetSize:
        case cmd::SetNewSize: return items && !c.Running && !c.Recovering;
        // Information only reads the item, so it stays enabled during an analysis and a recovery.
        case cmd::Information: return items;
        // Any id not listed, including the check commands, is always enabled.
        default: return true;
    }
}

std::optional<bool> CommandChecked(int id, const CommandContext& c) {
    switch (id) {
        case cmd::Search: return c.SearchShown;
        case cmd::Legend: return c.LegendShown;
        case cmd::ToolBar: return c.ToolBarShown;
        case cmd::StatusBar: return c.StatusBarShown;
        // Only Search, Legend, ToolBar and StatusBar are checkable; every other id gives nullopt.
        default: return std::nullopt;
    }
}

}  // namespace vm::ui
