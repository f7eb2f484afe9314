#pragma once
// Ids of the desktop application: command ids (a QAction's data), status-bar panes and control
// ids that the texts and language files are keyed by. One table: every id a window uses is here.
namespace vm::ui {

namespace cmd {
// Disk menu
constexpr int StartAnalyzing = 32774;
constexpr int StopAnalyzing = 32775;
constexpr int RescanDrives = 32781;
constexpr int CreateImage = 32782;
constexpr int LoadImage = 32783;
constexpr int CreateVirtualDrive = 32784;  // drive tree context menu only
constexpr int SearchLostDrives = 32862;
constexpr int Exit = 57665;
// File menu
constexpr int Recover = 32787;
constexpr int TryOpen = 32809;
constexpr int ResetSize = 32845;
constexpr int SetNewSize = 32831;
constexpr int Information = 32797;
// View menu
constexpr int Search = 32791;
constexpr int Filters = 32803;
constexpr int Legend = 32794;
constexpr int ToolBar = 59392;
constexpr int StatusBar = 59393;
// Options menu: the pages of the settings sheet
constexpr int Settings = 32798;
constexpr int CommonSettings = 32802;
constexpr int Confirmations = 32799;
constexpr int FileTypes = 32829;
constexpr int TemporaryFolder = 32810;
constexpr int DriveAccess = 32800;
constexpr int Logging = 32811;
constexpr int InterfaceLanguage = 32801;
// Help menu
constexpr int HelpContents = 57670;
constexpr int RecoveryGuide = 32817;
constexpr int SearchHelp = 32818;
constexpr int WebSite = 32789;
constexpr int SendMail = 32795;  // no menu entry
constexpr int About = 57664;
// Without a menu entry
constexpr int ArrangeFirst = 32839;
constexpr int WizardMode = 32840;
constexpr int ArrangeSecond = 32841;
constexpr int ArrangeSecondAlt = 32842;
constexpr int SaveLog = 134;       // the log box's "..." button
constexpr int Properties = 32872;  // drive tree context menu: "Volume Information"
constexpr int ClosePane = 57682;
// The file-type tree's context menu
constexpr int CheckAll = 32804;
constexpr int UncheckAll = 32805;
constexpr int TypeProperties = 32808;
// The hex view
constexpr int Copy = 57634;
constexpr int SelectAll = 57643;
constexpr int NextPane = 57680;
}  // namespace cmd

// Status-bar panes.
namespace pane {
constexpr int Status = 133;
constexpr int Progress = 159;
}  // namespace pane

// Texts by string id that the windows show.
namespace text {
constexpr int CopyLargeAmount = 132;
constexpr int CopyLargeAmountCaption = 133;
constexpr int Unknown = 57116;
constexpr int FolderType = 57118;
constexpr int AdminError = 153;
constexpr int AdminErrorText = 154;
constexpr int Confirmation = 157;
constexpr int ConfirmExit = 158;
constexpr int ConfirmStop = 170;
constexpr int LegendTitle = 190;
constexpr int DataViewerTitle = 369;
constexpr int SearchCaption = 163;
constexpr int NoFilesFound = 182;
constexpr int Ready = 57345;
constexpr int Aborting = 57112;
constexpr int ClearLastAnalysis = 57114;
constexpr int AnalyzingFileSystem = 57211;
constexpr int AnalyzingSectors = 57311;
constexpr int AbortedLog = 57113;
constexpr int KBytes = 175;
constexpr int ConditionDeleted = 176;
constexpr int ConditionLive = 177;
constexpr int RecoveryListEmpty = 183;
constexpr int RecoveryStarted = 184;
constexpr int CreatingRecoveryList = 185;
constexpr int ConfirmRecoveryAbort = 217;
constexpr int FiltersTitle = 141;
constexpr int Busy = 161;
constexpr int Idle = 162;
constexpr int NothingRecoveredFs = 221;
constexpr int NothingRecoveredSectors = 222;
constexpr int RestartRecovery = 223;
}  // namespace text

// Wizard mode: its pages (the ids of their titles) and the controls a language file retitles
// in the page's section ("Wizard.Step0" ... "Wizard.Finish").
namespace wizard {
constexpr int Welcome = 142;
constexpr int SelectDrive = 144;
constexpr int FileTypes = 145;
constexpr int ScanMode = 146;
constexpr int AutoPilot = 147;
constexpr int FileSystemScan = 148;
constexpr int FileSystemResults = 149;
constexpr int SectorScan = 150;
constexpr int SectorResults = 151;
constexpr int Finish = 152;
}  // namespace wizard

namespace wctl {
constexpr int WelcomeText = 1201;
constexpr int Version = 1202;
constexpr int ClickNext = 1203;
constexpr int DriveIntro = 1211;
constexpr int LoadImage = 1212;
constexpr int TypesIntro = 1221;
constexpr int NameMaskOn = 1222;
constexpr int NameMaskHint = 1223;
constexpr int ModeIntro = 1231;
constexpr int FreeSpaceOnly = 1232;
constexpr int EntireDrive = 1233;
constexpr int FreeSpaceNote = 1234;
constexpr int EntireDriveNote = 1235;
constexpr int AutoPilot = 1241;
constexpr int AutoPilotNote = 1242;
constexpr int FolderLabel = 1243;
constexpr int Browse = 1244;
constexpr int KeepStructure = 1245;
constexpr int Warning = 1246;
constexpr int SelectedDrive = 1251;
constexpr int TotalProgress = 1252;
constexpr int FilesFound = 1253;
constexpr int ReadErrors = 1254;
constexpr int Status = 1255;
constexpr int CurrentLabel = 1256;
constexpr int TotalLabel = 1257;
constexpr int FreeLabel = 1258;
constexpr int ProgressLog = 1259;
constexpr int Start = 1260;
constexpr int Stop = 1261;
constexpr int ShowFileNames = 1262;
constexpr int FoundFiles = 1271;
constexpr int Recover = 1272;
constexpr int TryOpen = 1273;
constexpr int Information = 1274;
constexpr int Filters = 1275;
constexpr int FinishFound = 1281;
constexpr int FinishRecovered = 1282;
constexpr int Explore = 1283;
constexpr int AnotherDrive = 1284;
}  // namespace wctl

// Controls of the recovery, try-open, size, image and virtual-drive dialogs (ids are per dialog).
namespace rctl {
constexpr int Heading = 1060;
constexpr int Folder = 1032;
constexpr int Browse = 1034;
constexpr int KeepFolderStructure = 1113;
constexpr int TotalText = 1038;
constexpr int TotalBar = 1035;
constexpr int FileText = 1039;
constexpr int FileBar = 1036;
constexpr int Abort = 2;
constexpr int Ok = 1;
constexpr int GoToRecovered = 1044;
constexpr int DontShowAgain = 1126;
constexpr int SizeIntro = 1228;
constexpr int Offset = 1229;
constexpr int Name = 1230;
constexpr int Type = 1231;
constexpr int Condition = 1232;
constexpr int RuleDefault = 1087;
constexpr int RuleNextAny = 1088;
constexpr int RuleNextSame = 1123;
constexpr int RuleCustom = 1124;
constexpr int ValueDefault = 1237;
constexpr int ValueNextAny = 1235;
constexpr int ValueNextSame = 1236;
constexpr int CustomNumber = 1070;
constexpr int CustomUnit = 1089;
constexpr int ScopeThisFile = 1122;
constexpr int ScopeType = 1085;
constexpr int ScopeAll = 1086;
constexpr int SkipFile = 5;
// Texts of these dialogs that carry no id of their own elsewhere.
constexpr int TargetLabel = 1601;
constexpr int SameDriveWarning = 1602;
constexpr int TotalLabel = 1603;
constexpr int FileLabel = 1604;
constexpr int OffsetLabel = 1605;
constexpr int NameLabel = 1606;
constexpr int TypeLabel = 1607;
constexpr int ConditionLabel = 1608;
constexpr int SizeGroup = 1609;
constexpr int ScopeGroup = 1610;
constexpr int ImageNameLabel = 1611;
constexpr int TimeLabel = 1612;
constexpr int SpeedLabel = 1613;
constexpr int ContinuePastErrors = 1614;
constexpr int StartLabel = 1615;
constexpr int LengthLabel = 1616;
constexpr int FirstTryOpenParagraph = 1617;  // to 1619
}  // namespace rctl

// Controls of the settings sheet that a language file retitles by id.
namespace ctl {
constexpr int ShowSplash = 1001;
constexpr int AutoUpdate = 1002;
constexpr int ConfirmExit = 1011;
constexpr int ConfirmScanAbort = 1012;
constexpr int ConfirmRecoveryAbort = 1013;
constexpr int ConfirmOverwrite = 1014;
constexpr int NoTryOpenWarning = 1015;
constexpr int TryOpenNote = 1016;
constexpr int SystemTempFolder = 1031;
constexpr int CustomTempFolder = 1032;
constexpr int BrowseTempFolder = 1033;
constexpr int RetriesLabel = 1041;
constexpr int RetriesHint = 1042;
constexpr int PauseLabel = 1043;
constexpr int PauseUnit = 1044;
constexpr int PauseHint = 1045;
constexpr int SaveLogToFile = 1051;
constexpr int LogFileNameLabel = 1052;
constexpr int LogMaxSizeLabel = 1053;
constexpr int LogMaxSizeUnit = 1054;
constexpr int LogClearOnStart = 1055;
constexpr int LogToDebugger = 1056;
constexpr int LanguageLabel = 1061;
constexpr int LanguageNote = 1062;
constexpr int LanguageHelpNote = 1063;
constexpr int FileTypesNote = 1021;
// The Trash view (section "TrashView"): its list, the list's column headers ("Name", "Original
// Location", "Date Deleted", "Size", "Type") and the entries of its context menu.
constexpr int TrashList = 1132;
constexpr int FirstTrashColumn = 1133;  // to 1137
constexpr int TrashRestore = 1138;
constexpr int TrashCopyTo = 1139;
// The drive pane (section "VolumeInfoView"): its column headers " Name " and " Value ".
constexpr int FirstVolumeInfoColumn = 1140;  // and 1141
}  // namespace ctl

// Controls of the search pane (section "SearchBarView") that a language file retitles by id. The
// radio buttons take consecutive ids in the order they are listed.
namespace fctl {
constexpr int PatternLabel = 1301;
constexpr int DateGroup = 1302;
constexpr int FirstDateMode = 1303;  // to 1307
constexpr int FromLabel = 1308;
constexpr int ToLabel = 1309;
constexpr int SizeGroup = 1310;
constexpr int FirstSizeMode = 1311;  // to 1315
constexpr int DeletedOnly = 1316;
constexpr int IgnoreFolders = 1317;
constexpr int Search = 1318;
constexpr int Stop = 1319;
}  // namespace fctl

// Controls of a file type's forms: "File Format Properties" (section "ObjectInformationView") and
// the New Signature Wizard (section "SignatureCreateWizard").
namespace tctl {
constexpr int TitleLabel = 1401;
constexpr int DescriptionLabel = 1402;
constexpr int UrlLabel = 1403;
constexpr int CategoryLabel = 1404;
constexpr int TypeIdLabel = 1405;
constexpr int GroupLabel = 1406;
constexpr int NewGroup = 1407;
constexpr int SizeLabel = 1408;
constexpr int PrefixLabel = 1409;
constexpr int OrderLabel = 1410;
constexpr int ExtensionsLabel = 1411;
constexpr int CoincidenceLabel = 1412;
constexpr int DataLabel = 1413;
constexpr int MaskLabel = 1414;
constexpr int CompareLabel = 1415;
constexpr int BusyNote = 1416;
constexpr int LogLabel = 1417;
constexpr int SaveToFile = 1418;
constexpr int SendByMail = 1419;
constexpr int AddToList = 1420;
}  // namespace tctl

// The row labels of "Volume Information" (section "VolumeInformationDlg"): the General and
// Information pages, then the Capabilities rows from FirstCapability on, in their order.
namespace vctl {
constexpr int FileSystem = 1501;
constexpr int Status = 1502;
constexpr int Label = 1503;
constexpr int OemId = 1504;
constexpr int Serial = 1505;
constexpr int TotalSpace = 1506;
constexpr int FreeSpace = 1507;
constexpr int OffsetFromPhysical = 1508;
constexpr int SectorsPerCluster = 1509;
constexpr int BytesPerSector = 1510;
constexpr int BytesPerCluster = 1511;
constexpr int FirstCapability = 1520;
}  // namespace vctl

// Modes of the top-level window (the stored AppMode).
namespace mode {
constexpr int SignatureWizard = 100;
constexpr int Wizard = cmd::WizardMode;
constexpr int MainFirst = cmd::ArrangeFirst;
constexpr int MainSecond = cmd::ArrangeSecond;
}  // namespace mode

}  // namespace vm::ui
