/*
 * Exercises the log: how each level formats a line with and without time stamps, when lines are
 * posted to the log view, saving to a temporary file, continuous file output with size rollover,
 * concurrent writers, the settings that drive file output, and the line store that moves old lines
 * out of memory into a temporary file while keeping them readable by number, in sequence and in a
 * saved log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "app/Log.h"
#include "app/LogLines.h"
#include "app/Notify.h"
#include "platform/TempFolder.h"
#include "support/TestSupport.h"

using namespace vm;
namespace fs = std::filesystem;

// Stamped lines carry a date-and-time prefix and " - ", then a level tag (ERR, DBG, CRITICALERR)
// that plain messages and notices lack. After SetTimeStamps(false) the prefix goes but the tag
// stays. The first Error also shows that %I64d takes the 64-bit argument.
TEST(Log, LineFormatsByLevel) {
    CLog log;
    log.Error("Can't read sector at: %I64d", std::uint64_t(77));
    log.Message("plain");
    log.Notice("notice");
    log.Write("debug", LOG_DEBUG);
    log.Write("critical", LOG_CRITICAL);
    log.SetTimeStamps(false);
    log.Error("no stamp");
    log.Message("bare");
    log.Notice("bare notice");
    // Five stamped and three bare lines, in call order.
    auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 8u);
    // "<local short date> <local time> - ERR: text"
    const std::regex stamped(R"(^\S+ \S+( [AP]M)? - ERR: Can't read sector at: 77$)");
    EXPECT_TRUE(std::regex_match(lines[0], stamped)) << lines[0];
    EXPECT_TRUE(lines[1].ends_with(" - plain"));
    EXPECT_TRUE(lines[2].ends_with(" - notice"));
    EXPECT_TRUE(lines[3].ends_with(" - DBG: debug"));
    EXPECT_TRUE(lines[4].ends_with(" - CRITICALERR: critical"));
    EXPECT_EQ(lines[5], "ERR: no stamp");
    EXPECT_EQ(lines[6], "bare");
    EXPECT_EQ(lines[7], "bare notice");
    EXPECT_NE(log.LastTime(), 0u);
}

TEST(Log, MessageIdUsesTheBuiltInText) {
    CLog log;
    log.SetTimeStamps(false);
    EXPECT_EQ(log.MessageId(136, 3, 12), 1);
    EXPECT_EQ(log.Line(0), "Analysis completed. Found 3 folder(s) and 12 file(s).");
}

TEST(Log, LinesArePostedOnlyOnceTheLogBoxExists) {
    CRecordingSink sink;
    SetNotifier(&sink);
    CLog log;
    log.Message("before the window");
    log.AttachLogView(true);
    log.Message("after");
    SetNotifier(nullptr);
    auto posted = sink.EntriesWithCode(msg::LogLine);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_FALSE(posted[0].sent);
    EXPECT_EQ(posted[0].wParam, 1u);  // the line's number
    EXPECT_TRUE(log.Line(posted[0].wParam).ends_with("after"));
}

TEST(Log, SaveAndShowWritesEveryLineOldestFirst) {
    vmtest::TempDir dir;
    // Pointing TMPDIR at the test folder puts the saved log there; the opener callback only
    // records the path it is given.
    setenv("TMPDIR", dir.Path().c_str(), 1);
    CLog log;
    log.SetTimeStamps(false);
    std::string opened;
    log.SetOpener([&](const std::string& p) { opened = p; });
    log.Message("first");
    log.Error("second");
    ASSERT_EQ(log.SaveAndShow(), 1);
    EXPECT_EQ(opened, log.SavedLogPath());
    EXPECT_TRUE(opened.ends_with("/Recovery log file.txt"));
    auto bytes = vmtest::ReadFile(opened);
    // Bare lines, oldest first, each ending with CRLF.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "first\r\nERR: second\r\n");
    log.Message("third");
    ASSERT_EQ(log.SaveAndShow(), 1);  // saving again replaces the file
    bytes = vmtest::ReadFile(opened);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "first\r\nERR: second\r\nthird\r\n");

    // A temporary folder that cannot be made: the failure itself is logged.
    vmtest::WriteFile(dir.File("not-a-folder"), {1});
    // TMPDIR now names a regular file, so no folder can be made under it. SaveAndShow returns 0
    // and appends the error as the newest line.
    setenv("TMPDIR", dir.File("not-a-folder").c_str(), 1);
    EXPECT_EQ(log.SaveAndShow(), 0);
    EXPECT_EQ(log.Lines().back(), "ERR: Can't create temporary file");
    unsetenv("TMPDIR");
}

TEST(Log, ContinuousFileAppendsAndRollsOver) {
    vmtest::TempDir dir;
    std::string file = dir.File("vellumark.log");
    {
        CLog log;
        log.SetTimeStamps(false);
        // With a 1 KB cap, thirty lines of 60 characters plus CRLF (1860 bytes) cannot fit in one
        // file, so at least one rollover to the .old file happens. The scope ends the log before
        // the files are read.
        log.SetFileOutput(true, file, true, 1);  // 1 KB at most
        for (int i = 0; i < 30; ++i) log.Message(std::string(60, char('a' + i % 26)));
    }
    auto current = vmtest::ReadFile(file);
    auto old = vmtest::ReadFile(file + ".old");
    EXPECT_LE(current.size(), 1024u);
    EXPECT_GT(old.size(), 0u);
    EXPECT_LE(old.size(), 1024u);
    std::string text(current.begin(), current.end());
    // The last line, i = 29, uses the letter 'a' + 29 % 26, that is 'd', and it must be in the
    // current file.
    EXPECT_TRUE(text.ends_with(std::string(60, char('a' + 29 % 26)) + "\r\n"));

    CLog failing;
    // The path lies inside folders that do not exist. File output is switched off, yet lines still
    // go to memory.
    failing.SetFileOutput(true, dir.File("missing/folder/x.log"), false);
    EXPECT_FALSE(failing.WritesToFile());
    failing.Message("still kept in memory");
    EXPECT_EQ(failing.LineCount(), 1u);
}

TEST(Log, ManyWritersLoseNothing) {
    CLog log;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 2000; ++i) log.Error("thread %d line %d", t, i);
        });
    for (auto& th : threads) th.join();
    // Eight threads of 2000 lines each: 16000, with none lost.
    EXPECT_EQ(log.LineCount(), 16000u);
    EXPECT_TRUE(log.Contains("thread 7 line 1999"));
}

#include "app/LogSettings.h"
#include "app/RegistryStore.h"
#include "app/SettingsBlock.h"

TEST(Log, LoggingSettingsActAsTheirLabelsSay) {
    vmtest::TempDir dir;
    // The configuration folder comes from VELLUMARK_CONFIG_DIR, so a log name without a folder
    // lands in the test folder.
    setenv("VELLUMARK_CONFIG_DIR", dir.Path().c_str(), 1);
    CRegistryStore store(dir.File("registry.db"));
    CSettingsBlock settings(&store);
    settings.SetSaveLogToFile(1);
    settings.SetLogFileName("vellumark.log");  // no folder: the configuration folder
    settings.SetLogClearOnStart(0);
    {
        CLog log;
        log.SetTimeStamps(false);
        ApplyLogSettings(settings, log);
        log.Message("first run");
    }
    {
        CLog log;
        log.SetTimeStamps(false);
        ApplyLogSettings(settings, log);
        log.Message("second run");
    }
    auto kept = vmtest::ReadFile(dir.File("vellumark.log"));
    // With clearing off, the second log appends to the file the first one left.
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "first run\r\nsecond run\r\n");
    settings.SetLogClearOnStart(1);
    {
        CLog log;
        log.SetTimeStamps(false);
        ApplyLogSettings(settings, log);
        log.Message("cleared");
    }
    kept = vmtest::ReadFile(dir.File("vellumark.log"));
    // With clearing on, the third log starts the file afresh.
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "cleared\r\n");
    settings.SetSaveLogToFile(0);
    CLog off;
    ApplyLogSettings(settings, off);
    EXPECT_FALSE(off.WritesToFile());
    unsetenv("VELLUMARK_CONFIG_DIR");
}

// The older lines of a long run leave memory for the private temporary folder, and every line is
// still there, in order: by number, all together, and in a saved log. Lines of a megabyte and
// more cross the read-back chunks.
TEST(Log, OldLinesMoveToAFileAndStayReadable) {
    vmtest::TempDir dir;
    setenv("TMPDIR", dir.Path().c_str(), 1);
    // The first constructor argument bounds the lines kept in memory, as the InMemory check shows.
    CLogLines lines(4, 3);
    std::vector<std::string> added;
    for (int i = 0; i < 40; ++i) {
        // Every seventh line from i = 3 (3, 10, 17, 24, 31, 38) is 700 KiB; the others are short.
        added.push_back(i % 7 == 3 ? std::string(700 * 1024, char('a' + i % 26)) : "line " + std::to_string(i));
        lines.Add(added.back());
    }
    // An empty last line must come back as empty too, not be dropped.
    lines.Add("");
    added.push_back("");
    ASSERT_EQ(lines.Count(), added.size());
    EXPECT_LE(lines.InMemory(), 4u);
    for (std::size_t i = 0; i < added.size(); ++i) EXPECT_EQ(lines.At(i), added[i]) << i;
    // Reading one past the end gives an empty string.
    EXPECT_EQ(lines.At(added.size()), "");
    std::vector<std::string> all;
    lines.ForEach([&](const std::string& l) {
        all.push_back(l);
        return true;
    });
    EXPECT_EQ(all, added);
    // The unnamed file leaves nothing behind in the folder.
    EXPECT_TRUE(fs::is_empty(TempFolder()));
    unsetenv("TMPDIR");
}

TEST(Log, SavedLogHoldsLinesThatLeftMemory) {
    vmtest::TempDir dir;
    setenv("TMPDIR", dir.Path().c_str(), 1);
    CLog log;
    log.SetTimeStamps(false);
    for (int i = 0; i < 25000; ++i) log.Message("file " + std::to_string(i));
    EXPECT_EQ(log.LineCount(), 25000u);
    EXPECT_EQ(log.Line(3), "file 3");
    EXPECT_TRUE(log.Contains("file 0"));
    ASSERT_EQ(log.SaveAndShow(), 1);
    std::ifstream saved(log.SavedLogPath(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25000);
    EXPECT_TRUE(text.starts_with("file 0\r\nfile 1\r\n"));
    EXPECT_TRUE(text.ends_with("file 24999\r\n"));
    unsetenv("TMPDIR");
}
