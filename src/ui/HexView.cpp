#include "ui/HexView.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "ui/Prompter.h"
#include "ui/Texts.h"
#include "ui/UiIds.h"

namespace vm::ui {
namespace {

// Bytes per row; also the step of Up and Down and the number of bytes per unit of the vertical
// scroll bar.
constexpr int kRow = 16;
constexpr int kOffsetChars = 10;  // "%08X  "
// With one-byte groups HexCharIndex puts byte 0 at 2, byte 7 at 23, byte 8 at 27 and byte 15 at
// 48, so that byte's second digit at 49 is the last of the 50.
constexpr int kHexChars = 50;     // a blank, 16 bytes of " XX", the blank after the eighth byte
constexpr int kGapChars = 1;
constexpr int kCharsGap = 2;
constexpr int kMarginX = 3, kMarginY = 2;
// A copy above 64 KiB asks first; one above kMostCopied is refused.
constexpr std::uint64_t kAskAbove = 65536;
constexpr std::uint64_t kMostCopied = 16 << 20;  // three characters a byte: some 50 MB of text
const QColor kOffsetColour(0, 0, 200);
const QColor kLineColour(200, 200, 200);
const QColor kUnreadableColour(200, 0, 0);
const QString kReading = "reading...";
const QString kUnreadable = "??";

bool Printable(std::uint8_t b) { return b >= 0x20 && b < 0x7F; }
// Only the low four bits count, so HexDigit(b >> 4) and HexDigit(b) give the two digits of b.
QChar HexDigit(int v) { return QChar("0123456789ABCDEF"[v & 15]); }
QString Hex2(std::uint8_t b) { return QString(HexDigit(b >> 4)) + HexDigit(b); }

}  // namespace

CHexView::CHexView(QWidget* parent) : QAbstractScrollArea(parent) {
    Font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    Font.setStyleHint(QFont::Monospace);
    Font.setFixedPitch(true);
    viewport()->setFont(Font);
    setFont(Font);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

CHexView::~CHexView() { Reader.reset(); }  // no arrival is posted to a view being destroyed

void CHexView::SetMemory(std::uint8_t* buffer, std::size_t size) {
    SetSource(std::make_unique<CMemorySource>(buffer, size));
}

bool CHexView::OpenFile(const QString& path) {
    auto source = CFileSource::Open(path.toStdString());
    const bool opened = source != nullptr;
    // A file that cannot be opened still replaces the shown source, leaving the view empty.
    SetSource(std::move(source));
    return opened;
}

void CHexView::ShowItem(std::shared_ptr<CVolume> drive, const ItemSnapshot& item) {
    SetSource(std::make_unique<CItemSource>(std::move(drive), item));
}

void CHexView::SetSource(std::unique_ptr<IHexSource> source) {
    Reader.reset();  // a read under way ends on the reader's worker; nothing of it arrives here
    CopyPending = false;
    Source = std::move(source);
    if (Source && !Source->ReadsAtOnce()) {
        // Called on the worker: only a queued call reaches the view, and none after Reader.reset().
        Reader = std::make_unique<CHexPageReader>(Source, [this] {
            QMetaObject::invokeMethod(this, [this] { viewport()->update(); }, Qt::QueuedConnection);
        });
    }
    // Comes after the source is set, because the scroll range follows its size.
    ResetView();
}

void CHexView::Clear() { SetSource(nullptr); }

void CHexView::ResetView() {
    // Undo entries are positions in the old source and would otherwise be written into the new
    // one.
    Undos.clear();
    SelBegin = SelStop = -1;
    CaretPos = Anchor = 0;
    Nibbles = 0;
    UpdateScrollRange();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

QString CHexView::SourceName() const { return Source ? QString::fromStdString(Source->Name()) : QString(); }
std::uint64_t CHexView::DataSize() const { return Source ? Source->Size() : 0; }
bool CHexView::ReadsPending() const { return CopyPending || (Reader && Reader->Pending()); }

void CHexView::SetShowOffsets(bool on) { ShowOffsets = on; UpdateScrollRange(); viewport()->update(); }
void CHexView::SetShowHex(bool on) { ShowHex = on; UpdateScrollRange(); viewport()->update(); }
void CHexView::SetShowChars(bool on) { ShowChars = on; UpdateScrollRange(); viewport()->update(); }
void CHexView::SetReplacementChar(char c) { Replacement = c; viewport()->update(); }

void CHexView::SetGroupBytes(int bytes) {
    // Any value but 2 or 4 means single bytes. The caret drops to its group's start, so caret 7
    // with groups of 4 becomes 4, and a half-typed group is given up.
    Group = (bytes == 2 || bytes == 4) ? bytes : 1;
    CaretPos -= CaretPos % Group;
    Nibbles = 0;
    viewport()->update();
}

void CHexView::Select(std::int64_t start, std::int64_t end) {
    const std::int64_t size = std::int64_t(DataSize());
    // A negative bound clears the selection and leaves the caret. Otherwise both bounds are
    // ordered and clamped to [0, size], the anchor at the start and the caret at the end.
    if (start < 0 || end < 0) {
        SelBegin = SelStop = -1;
    } else {
        SelBegin = std::clamp<std::int64_t>(std::min(start, end), 0, size);
        SelStop = std::clamp<std::int64_t>(std::max(start, end), 0, size);
        Anchor = SelBegin;
        CaretPos = SelStop;
    }
    Nibbles = 0;
    viewport()->update();
}

// Byte offset of the first shown row, because the vertical value counts rows.
std::uint64_t CHexView::TopLine() const { return std::uint64_t(verticalScrollBar()->value()) * kRow; }

// ---- text of the rows ----

int CHexView::HexCharIndex(int i) const {
    // Column of byte i's first digit in the hex text: a leading blank, then one blank plus two
    // digits per byte for each earlier group, the blank before byte i's group, and one more after
    // the eighth byte. With groups of two, bytes 0 and 1 sit at 2 and 4 and byte 2 at 7.
    return 1 + (i / Group) * (1 + 2 * Group) + 1 + (i % Group) * 2 + (i >= 8 ? 1 : 0);
}

CHexView::RowBytes CHexView::ReadRow(std::uint64_t row) const {
    RowBytes r;
    if (!Source || row >= RowCount()) return r;
    // The last row is short: in 35 bytes, row 2 holds three.
    r.Bytes.resize(std::min<std::uint64_t>(kRow, Source->Size() - row * kRow));
    if (Reader) {
        // Peek never waits: uncached bytes come back Loading and their page is queued.
        Reader->Peek(row * kRow, r.Bytes, r.States);
        return r;
    }
    // A memory buffer (or a file that shrank) may deliver short: the rest is not shown.
    r.Bytes.resize(Source->Read(row * kRow, r.Bytes.data(), r.Bytes.size()));
    r.States.assign(r.Bytes.size(), HexByteState::Ready);
    return r;
}

QString CHexView::RowText(std::uint64_t row) const {
    if (row >= RowCount()) return {};
    const RowBytes r = ReadRow(row);
    QString text;
    if (ShowOffsets) text += QString::asprintf("%08llX  ", static_cast<unsigned long long>(row * kRow));
    if (ShowHex) {
        QString hex(kHexChars, ' ');
        // A row still loading shows only "reading..." in the hex column and nothing in the
        // character column.
        if (r.Loading()) hex.replace(1, kReading.size(), kReading);
        for (int i = 0; i < int(r.Bytes.size()) && !r.Loading(); ++i) {
            const bool ready = r.States[std::size_t(i)] == HexByteState::Ready;
            const QString digits = ready ? Hex2(r.Bytes[std::size_t(i)]) : kUnreadable;
            hex[HexCharIndex(i)] = digits[0];
            hex[HexCharIndex(i) + 1] = digits[1];
        }
        text += hex + QString(kGapChars, ' ');
    }
    if (ShowChars && !r.Loading()) {
        text += QString(kCharsGap, ' ');
        for (std::size_t i = 0; i < r.Bytes.size(); ++i) {
            const std::uint8_t b = r.Bytes[i];
            text += r.States[i] != HexByteState::Ready ? QChar(' ') : QChar(Printable(b) ? char(b) : Replacement);
        }
    }
    return text;
}

QString CHexView::HeaderText() const {
    QString text;
    if (ShowOffsets) text += QString("Offset ").leftJustified(kOffsetChars);
    // The character column has no header text.
    if (ShowHex) text += QString("  0  1  2  3  4  5  6  7   8  9  A  B  C  D  E  F").leftJustified(kHexChars + kGapChars);
    return text;
}

QString CHexView::BytesText(const std::vector<std::uint8_t>& bytes, bool asHex) const {
    QString text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t b = bytes[i];
        if (asHex) {
            text += Hex2(b) + ' ';
            // As hex, each byte becomes "XX " with a line break after every 16 bytes.
            if ((i + 1) % kRow == 0) text += '\n';
        } else {
            text += QChar(Printable(b) ? char(b) : Replacement);
        }
    }
    return text;
}

// ---- commands ----

void CHexView::Copy() {
    if (!Source || SelBegin < 0 || SelBegin >= SelStop) return;
    // Refused without asking: 16 MiB would make some 50 MB of hex text.
    if (std::uint64_t(SelStop - SelBegin) > kMostCopied) {
        Prompter().Tell(this, "The selection is too large to copy as text: select at most 16 MB.", "Copy",
                        PromptIcon::Warning);
        return;
    }
    if (std::uint64_t(SelStop - SelBegin) > kAskAbove &&
        Prompter().Ask(this, Text(text::CopyLargeAmount), Text(text::CopyLargeAmountCaption), Buttons::YesNo,
                       PromptIcon::Question) != Answer::Yes)
        return;
    const std::uint64_t length = std::uint64_t(SelStop - SelBegin);
    if (Reader) {
        // The bytes are read on the reader's worker; the clipboard is filled when they arrive.
        CopyPending = true;
        // The pane is fixed now, so switching panes before the bytes arrive does not change the
        // format.
        const bool asHex = HexActive;
        // Runs on the reader's worker with its mutex held, so it only posts FinishCopy to the
        // window thread; a reader destroyed before the range ends never calls it.
        Reader->ReadRange(std::uint64_t(SelBegin), length, [this, asHex](std::vector<std::uint8_t> bytes, bool complete) {
            QMetaObject::invokeMethod(
                this, [this, bytes = std::move(bytes), complete, asHex] { FinishCopy(bytes, complete, asHex); },
                Qt::QueuedConnection);
        });
        return;
    }
    // A memory source reads at once; a short read copies what it gave.
    std::vector<std::uint8_t> bytes(std::size_t(length), 0);
    bytes.resize(Source->Read(std::uint64_t(SelBegin), bytes.data(), bytes.size()));
    FinishCopy(bytes, true, HexActive);
}

void CHexView::FinishCopy(const std::vector<std::uint8_t>& bytes, bool complete, bool asHex) {
    // Cleared first, so ReadsPending turns false whether the copy succeeds or not.
    CopyPending = false;
    // All or nothing: a range that stopped short puts nothing on the clipboard.
    if (!complete) {
        Prompter().Tell(this, "Some of the selected bytes could not be read from the drive, so nothing was copied.",
                        "Copy", PromptIcon::Warning);
        return;
    }
    if (QClipboard* clipboard = QApplication::clipboard())
        clipboard->setText(QString::fromLatin1(BytesText(bytes, asHex).toLatin1()));
}

// True for the three commands the view handles; the caller handles any other id.
bool CHexView::RunCommand(int commandId) {
    switch (commandId) {
        case cmd::Copy: Copy(); return true;
        case cmd::SelectAll: SelectAll(); return true;
        case cmd::NextPane: NextPane(); return true;
        default: return false;
    }
}

void CHexView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    const bool selected = SelBegin >= 0 && SelBegin < SelStop;
    for (auto [id, text] : {std::pair{cmd::Copy, "&Copy\tCtrl+C"}, {cmd::SelectAll, "Select &All\tCtrl+A"},
                            {cmd::NextPane, "&Next Pane\tF6"}}) {
        QAction* action = menu.addAction(text);
        action->setData(id);
        // Copy needs a non-empty selection; every entry needs a source.
        action->setEnabled(Source && (id != cmd::Copy || selected));
        connect(action, &QAction::triggered, this, [this, id = id] { RunCommand(id); });
    }
    menu.exec(event->globalPos());
}

void CHexView::SelectAll() {
    if (!Source) return;
    Select(0, std::int64_t(Source->Size()));
}

void CHexView::NextPane() {
    // Switches the column that typing and copying use; a half-typed group is given up.
    HexActive = !HexActive;
    Nibbles = 0;
    viewport()->update();
}

bool CHexView::Undo() {
    if (Undos.empty() || !Source) return false;
    // One entry restores one byte, and typing a byte's two digits records two entries, so that
    // byte takes two undos.
    const auto [position, old] = Undos.back();
    Undos.pop_back();
    Source->Write(position, old);
    // The caret goes to the start of the group holding the restored byte, with nothing selected.
    CaretPos = std::int64_t(position) - std::int64_t(position) % Group;
    SelBegin = SelStop = Anchor = CaretPos;
    Nibbles = 0;
    EnsureCaretVisible();
    viewport()->update();
    return true;
}

void CHexView::TypeDigit(int digit) {
    if (!Source || !Source->Writable() || !HexActive) return;
    const std::int64_t size = std::int64_t(Source->Size());
    if (CaretPos >= size) return;  // the end caret has no byte to edit
    const std::int64_t groupStart = CaretPos - CaretPos % Group;
    // Two digits per byte, high nibble first. With groups of 2 and caret 6, four digits change
    // byte 6 high, byte 6 low, byte 7 high and byte 7 low, and then the caret moves to 8.
    const std::int64_t position = groupStart + Nibbles / 2;
    if (position < size) {  // a group running past the end edits only the bytes that exist
        std::uint8_t old = 0;
        // The old byte is read first so that the other nibble keeps its value and Undo can restore
        // the byte.
        Source->Read(std::uint64_t(position), &old, 1);
        const std::uint8_t value = (Nibbles % 2 == 0) ? std::uint8_t((old & 0x0F) | (digit << 4))
                                                      : std::uint8_t((old & 0xF0) | digit);
        Undos.emplace_back(std::uint64_t(position), old);
        Source->Write(std::uint64_t(position), value);
    }
    if (++Nibbles == 2 * Group) {
        Nibbles = 0;
        // Stops at the end caret: in a 7-byte source the group at 6 ends with the caret at 7, and
        // the digits for byte 7 change nothing.
        CaretPos = std::min(groupStart + Group, size);
    }
    SelBegin = SelStop = Anchor = CaretPos;
    EnsureCaretVisible();
    viewport()->update();
}

// ---- caret, keys and mouse ----

void CHexView::MoveCaret(std::int64_t position, bool extend) {
    const std::int64_t size = std::int64_t(DataSize());
    // The end caret, one past the last byte, is allowed.
    CaretPos = std::clamp<std::int64_t>(position, 0, size);
    // Extending keeps Anchor fixed and selects between it and the caret; otherwise the selection
    // collapses to the caret.
    if (extend) {
        SelBegin = std::min(Anchor, CaretPos);
        SelStop = std::max(Anchor, CaretPos);
    } else {
        Anchor = SelBegin = SelStop = CaretPos;
    }
    Nibbles = 0;
    EnsureCaretVisible();
    viewport()->update();
}

void CHexView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) return Copy();
    if (event->matches(QKeySequence::SelectAll)) return SelectAll();
    if (event->matches(QKeySequence::Undo)) { Undo(); return; }
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const std::int64_t size = std::int64_t(DataSize());
    // One page of bytes, and at least one row even in a very short viewport.
    const std::int64_t screen = std::int64_t(std::max(1, VisibleRows())) * kRow;
    QScrollBar* bar = verticalScrollBar();
    switch (event->key()) {
    case Qt::Key_Left: return MoveCaret(CaretPos - Group, shift);
    case Qt::Key_Right: return MoveCaret(CaretPos + Group, shift);
    case Qt::Key_Up:
        // Ctrl scrolls by one row without moving the caret.
        if (ctrl) return bar->setValue(bar->value() - 1);
        // An Up or Down step that would leave the data keeps the caret where it is.
        return MoveCaret(CaretPos >= kRow ? CaretPos - kRow : CaretPos, shift);
    case Qt::Key_Down:
        if (ctrl) return bar->setValue(bar->value() + 1);
        return MoveCaret(CaretPos + kRow <= size ? CaretPos + kRow : CaretPos, shift);
    case Qt::Key_PageUp:
        if (ctrl) return bar->setValue(bar->value() - VisibleRows());
        // Page Up clamps to 0 inside MoveCaret, while Page Down moves only when a whole page fits.
        return MoveCaret(CaretPos - screen, shift);
    case Qt::Key_PageDown:
        if (ctrl) return bar->setValue(bar->value() + VisibleRows());
        return MoveCaret(CaretPos + screen <= size ? CaretPos + screen : CaretPos, shift);
    case Qt::Key_Home: return MoveCaret(ctrl ? 0 : CaretPos - CaretPos % kRow, shift);
    case Qt::Key_End:
        if (ctrl) return MoveCaret(std::max<std::int64_t>(size - 1, 0), shift);
        // End goes to the row's last byte, or to the data's last byte if that comes first;
        // Ctrl+End goes to the data's last byte.
        return MoveCaret(std::min(CaretPos - CaretPos % kRow + kRow - 1, std::max<std::int64_t>(size - 1, 0)), shift);
    case Qt::Key_Delete:
        if (HexActive) {
            Nibbles = 0;
            // Delete types zeros over the caret's whole group, each digit recorded for Undo, which
            // also moves the caret to the next group.
            for (int i = 0; i < 2 * Group; ++i) TypeDigit(0);
        }
        return;
    case Qt::Key_F6: return NextPane();
    default: break;
    }
    const QString typed = event->text();
    bool ok = false;
    // A single hex digit typed without Ctrl edits a byte; any other key goes to the scroll area.
    const int digit = typed.size() == 1 ? typed.toInt(&ok, 16) : -1;
    if (ok && !ctrl) return TypeDigit(digit);
    QAbstractScrollArea::keyPressEvent(event);
}

std::int64_t CHexView::PositionAt(const QPoint& point, bool* inHex) const {
    const Layout g = Geometry();
    const int x = point.x() + horizontalScrollBar()->value();
    // A point above the first row counts as the first shown row.
    const std::int64_t row = std::int64_t(verticalScrollBar()->value()) + std::max(0, (point.y() - g.Top) / g.LineHeight);
    int column = 0;
    *inHex = ShowHex && (!ShowChars || x < g.CharsX);
    if (*inHex) {
        const int cell = (1 + 2 * Group) * g.CharWidth;
        // The leading blank is skipped, then each group's cell is 1 + 2 * Group characters wide.
        // With single bytes and 8-pixel characters, x - HexX = 128 gives (128 - 8) / 24 = 5, byte
        // 5 of the row.
        column = std::clamp((x - g.HexX - g.CharWidth) / cell, 0, kRow / Group - 1) * Group;
    } else {
        column = std::clamp((x - g.CharsX) / g.CharWidth, 0, kRow - 1);
    }
    const std::int64_t size = std::int64_t(DataSize());
    std::int64_t position = row * kRow + column;
    // A point past the data's end hits the last byte; in the hex column the position snaps to its
    // group's start.
    if (position >= size) position = std::max<std::int64_t>(size - 1, 0);
    return *inHex ? position - position % Group : position;
}

void CHexView::mousePressEvent(QMouseEvent* event) {
    // Only the left button, and only when there are bytes to hit.
    if (event->button() != Qt::LeftButton || !Source || Source->Size() == 0) return;
    bool inHex = true;
    const std::int64_t position = PositionAt(event->position().toPoint(), &inHex);
    HexActive = inHex;
    Dragging = true;
    Anchor = CaretPos = position;
    SelBegin = position;
    // A click selects the cell under it: a whole group in the hex column or one byte in the
    // character column, cut off at the data's end.
    SelStop = std::min<std::int64_t>(position + (inHex ? Group : 1), std::int64_t(Source->Size()));
    Nibbles = 0;
    viewport()->update();
}

void CHexView::mouseMoveEvent(QMouseEvent* event) {
    if (!Dragging || !Source) return;
    // PositionAt sets inHex on its own; the cell size below stays that of the column the press was
    // in.
    bool inHex = HexActive;
    const std::int64_t position = PositionAt(event->position().toPoint(), &inHex);
    const std::int64_t cell = HexActive ? Group : 1, size = std::int64_t(Source->Size());
    SelBegin = std::min(Anchor, position);
    // The selection covers both the anchor's cell and the pointer's cell, whichever way the drag
    // goes.
    SelStop = std::min(std::max(Anchor, position) + cell, size);
    CaretPos = position;
    Nibbles = 0;
    EnsureCaretVisible();
    viewport()->update();
}

void CHexView::mouseReleaseEvent(QMouseEvent*) { Dragging = false; }

// ---- scrolling and painting ----

CHexView::Layout CHexView::Geometry() const {
    const QFontMetrics metrics(Font);
    Layout g{};
    // Character width is taken from "0" in the fixed-pitch font, and is at least 1 so divisions by
    // it stay defined.
    g.CharWidth = std::max(1, metrics.horizontalAdvance(QLatin1Char('0')));
    g.LineHeight = std::max(1, metrics.height());
    // Rows start below the header line, which is drawn at Top - 2.
    g.Top = kMarginY + g.LineHeight + 3;
    g.OffsetX = kMarginX;
    // A hidden column takes no width, which moves the next column left.
    g.HexX = g.OffsetX + (ShowOffsets ? kOffsetChars * g.CharWidth : 0);
    g.CharsX = g.HexX + (ShowHex ? (kHexChars + kGapChars) * g.CharWidth : 0);
    return g;
}

int CHexView::VisibleRows() const {
    const Layout g = Geometry();
    // Counts only full rows below the header.
    return std::max(0, (viewport()->height() - g.Top) / g.LineHeight);
}

// Rounds up: 33 bytes are three rows.
std::uint64_t CHexView::RowCount() const { return (DataSize() + kRow - 1) / kRow; }

void CHexView::UpdateScrollRange() {
    const Layout g = Geometry();
    const int visible = VisibleRows();
    const std::uint64_t rows = RowCount();
    // Vertical range in rows, so scrolling stops with the last row at the bottom; the range is
    // clamped to the scroll bar's int.
    const std::uint64_t hidden = rows > std::uint64_t(visible) ? rows - std::uint64_t(visible) : 0;
    verticalScrollBar()->setRange(0, int(std::min<std::uint64_t>(hidden, std::uint64_t(INT32_MAX))));
    verticalScrollBar()->setPageStep(std::max(1, visible));
    // Horizontal range in pixels: how far the shown columns reach beyond the viewport.
    const int width = g.CharsX + (ShowChars ? (kCharsGap + kRow) * g.CharWidth : 0) + kMarginX;
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

void CHexView::EnsureCaretVisible() {
    const int row = int(std::min<std::int64_t>(CaretPos / kRow, INT32_MAX));
    QScrollBar* bar = verticalScrollBar();
    const int visible = std::max(1, VisibleRows());
    // Scrolls as little as possible: the caret's row becomes the first shown row when it is above,
    // or the last when it is below.
    if (row < bar->value()) bar->setValue(row);
    else if (row >= bar->value() + visible) bar->setValue(row - visible + 1);
}

void CHexView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
}

// Painting reads the scroll bars' values, so scrolling only needs a repaint.
void CHexView::scrollContentsBy(int, int) { viewport()->update(); }

void CHexView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setFont(Font);
    const Layout g = Geometry();
    const QPalette& pal = palette();
    const int dx = -horizontalScrollBar()->value();
    const int ascent = QFontMetrics(Font).ascent();
    const int bottom = viewport()->height();
    // Selected cells use highlight colours in the active column and button colours in the other,
    // so both columns show the selection and the active one stands out.
    auto cell = [&](int x, int y, const QString& s, bool selected, bool activeColumn) {
        if (selected) {
            painter.fillRect(QRect(x, y, g.CharWidth * int(s.size()), g.LineHeight),
                             pal.color(activeColumn ? QPalette::Highlight : QPalette::Button));
            painter.setPen(pal.color(activeColumn ? QPalette::HighlightedText : QPalette::ButtonText));
        } else {
            painter.setPen(pal.color(QPalette::Text));
        }
        painter.drawText(x, y + ascent, s);
    };

    // Header and the lines that frame the columns.
    painter.setPen(pal.color(QPalette::Text));
    if (ShowOffsets)
        painter.drawText(QRect(g.OffsetX + dx, kMarginY, (kOffsetChars - 1) * g.CharWidth, g.LineHeight),
                         Qt::AlignHCenter | Qt::AlignTop, "Offset ");
    if (ShowHex)
        painter.drawText(g.HexX + dx, kMarginY + ascent, "  0  1  2  3  4  5  6  7   8  9  A  B  C  D  E  F");
    painter.setPen(kLineColour);
    painter.drawLine(0, g.Top - 2, viewport()->width(), g.Top - 2);
    if (ShowOffsets && (ShowHex || ShowChars)) painter.drawLine(g.HexX + dx - g.CharWidth / 2, 0, g.HexX + dx - g.CharWidth / 2, bottom);
    if (ShowHex && ShowChars) painter.drawLine(g.CharsX + dx, 0, g.CharsX + dx, bottom);

    if (!Source) return;
    const std::uint64_t first = std::uint64_t(verticalScrollBar()->value());
    // The caret is drawn at the start of its group in the hex column, and at its own byte in the
    // character column.
    const std::int64_t caretGroup = CaretPos - CaretPos % (HexActive ? Group : 1);
    // SelBegin equal to SelStop, as MoveCaret leaves it, counts as no selection; that is the only
    // case in which the caret is drawn.
    const bool noSelection = SelBegin < 0 || SelBegin >= SelStop;
    for (std::uint64_t row = first; row < RowCount(); ++row) {
        const int y = g.Top + int(row - first) * g.LineHeight;
        if (y >= bottom) break;
        const RowBytes r = ReadRow(row);
        if (ShowOffsets) {
            painter.setPen(kOffsetColour);
            painter.drawText(g.OffsetX + dx, y + ascent, QString::asprintf("%08llX  ", static_cast<unsigned long long>(row * kRow)));
        }
        // A row still loading shows only its offset and the placeholder text.
        if (r.Loading()) {
            painter.setPen(pal.color(QPalette::PlaceholderText));
            painter.drawText((ShowHex ? g.HexX + g.CharWidth : g.CharsX) + dx, y + ascent, kReading);
            continue;
        }
        for (int i = 0; i < int(r.Bytes.size()); ++i) {
            const std::int64_t at = std::int64_t(row * kRow) + i;
            const bool selected = !noSelection && at >= SelBegin && at < SelStop;
            const std::uint8_t b = r.Bytes[std::size_t(i)];
            if (r.States[std::size_t(i)] != HexByteState::Ready) {
                painter.setPen(kUnreadableColour);
                if (ShowHex) painter.drawText(g.HexX + dx + HexCharIndex(i) * g.CharWidth, y + ascent, kUnreadable);
                continue;
            }
            if (ShowHex) cell(g.HexX + dx + HexCharIndex(i) * g.CharWidth, y, Hex2(b), selected, HexActive);
            if (ShowChars)
                cell(g.CharsX + dx + (kCharsGap + i) * g.CharWidth, y, QString(QChar(Printable(b) ? char(b) : Replacement)),
                     selected, !HexActive);
        }
        // The caret: a bar before the digit or character that typing changes next.
        if (hasFocus() && noSelection && CaretPos >= std::int64_t(row * kRow) && CaretPos < std::int64_t(row * kRow) + kRow) {
            const int i = int(caretGroup - std::int64_t(row * kRow));
            // In the hex column the bar moves one character per digit typed, so it stands before
            // the digit that typing changes next.
            const int x = HexActive ? g.HexX + dx + (HexCharIndex(i) + Nibbles) * g.CharWidth
                                    : g.CharsX + dx + (kCharsGap + i) * g.CharWidth;
            painter.fillRect(QRect(x, y, 2, g.LineHeight), pal.color(QPalette::Text));
        }
    }
}

}  // namespace vm::ui
