// The controls of a dialog: edit boxes, buttons, check boxes, statics and
// list boxes, their texts in Windows-1252, their notifications and their
// messages.
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QListWidget>
#include <QMouseEvent>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QValidator>

#include <algorithm>
#include <climits>
#include <vector>

#include "platform/qt/backend.h"
#include "platform/qt/window_internal.h"

namespace plat::qt {
namespace {

// What Windows-1252 texts of multi-line boxes become in the document: CR LF
// and a lone LF are line breaks; a lone CR is shown as a visible stand-in.
// The stand-in is only for the eye: read back, it is the character the user
// sees, which Windows-1252 lacks ('?'), never the control byte, so that what
// a user types or pastes goes out as it was shown.
constexpr char16_t kLoneCarriageReturn = 0x240D;
constexpr int kDefaultTextLimit = 32767;

// A word longer than a line breaks anywhere, as in a Win32 edit box. The
// toolkit lays such a word out line by line, looking each time for the
// word's end, which costs the square of its length (a second for 64 KB).
// In the message log a word that long gets an invisible break mark after
// each character: the toolkit then breaks it anywhere in linear time. The
// marks are for the layout only: they are no part of the text that is read
// back or copied, and count for no byte.
constexpr char16_t kBreakMark = 0x200B;  // ZERO WIDTH SPACE
constexpr qsizetype kLongWord = 1024;    // longer than any line holds

bool IsLineBreak(QChar c) { return c == QChar::ParagraphSeparator || c == QChar::LineSeparator || c == u'\n'; }
bool IsBlank(QChar c) { return c == u' ' || c == u'\t' || IsLineBreak(c); }

// Puts break marks into the words of text longer than kLongWord.
QString MarkLongWords(const QString& text) {
    qsizetype run = 0;
    bool any = false;
    for (QChar c : text) {
        run = IsBlank(c) ? 0 : run + 1;
        if (run >= kLongWord) any = true;
    }
    if (!any) return text;
    QString result;
    result.reserve(text.size() * 2);
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = start;
        while (end < text.size() && !IsBlank(text[end])) ++end;
        if (end - start >= kLongWord) {
            for (qsizetype i = start; i < end; ++i) {
                result += text[i];
                if (i + 1 < end && !text[i + 1].isLowSurrogate()) result += QChar(kBreakMark);
            }
        } else {
            result += QStringView(text).mid(start, end - start);
        }
        if (end < text.size()) result += text[end];
        start = end + 1;
    }
    return result;
}

QString DocumentTextFromProgram(const char* text, bool markLongWords) {
    QString decoded = FromCp1252(text ? text : "");
    QString result;
    result.reserve(decoded.size());
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        QChar c = decoded[i];
        if (c == u'\r') {
            if (i + 1 < decoded.size() && decoded[i + 1] == u'\n') {
                result += u'\n';
                ++i;
            } else {
                result += QChar(kLoneCarriageReturn);
            }
        } else {
            result += c;
        }
    }
    return markLongWords ? MarkLongWords(result) : result;
}

QByteArray ProgramTextFromDocument(const QString& raw) {
    QString text;
    text.reserve(raw.size() + raw.size() / 16);
    for (QChar c : raw) {
        if (IsLineBreak(c))
            text += u"\r\n";
        else if (c != QChar(kBreakMark))
            text += c;
    }
    return ToCp1252(text);
}

// Text the user inserts: every kind of line break becomes one break.
QString NormaliseInsertedText(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        if (c == u'\r') {
            if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            result += u'\n';
        } else if (IsLineBreak(c)) {
            result += u'\n';
        } else {
            result += c;
        }
    }
    return result;
}

// What the user types or pastes, as the program will get it: a character
// that Windows-1252 lacks becomes '?' as it goes in (as in an ANSI edit box),
// so that the box shows what will be sent.
QString InCodePage(const QString& text) { return FromCp1252(ToCp1252(text)); }

// Whether a document character stands for a byte of its own: a low
// surrogate belongs to the character before it, a break mark to nothing.
bool CountsAsByte(QChar c) { return !c.isLowSurrogate() && c != QChar(kBreakMark); }

// Windows-1252 bytes a piece of document text stands for: a line break
// counts 2 (CR LF), a character outside the basic plane 1 ('?'), a break
// mark 0.
qsizetype ByteCost(const QString& text) {
    qsizetype cost = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        if (IsLineBreak(c))
            cost += 2;
        else if (CountsAsByte(c))
            cost += 1;
    }
    return cost;
}

// The longest prefix of text whose cost fits room.
QString FitInto(const QString& text, qsizetype room) {
    qsizetype cost = 0;
    qsizetype i = 0;
    for (; i < text.size(); ++i) {
        QChar c = text[i];
        if (c.isLowSurrogate()) continue;
        qsizetype add = IsLineBreak(c) ? 2 : 1;
        if (cost + add > room) break;
        cost += add;
    }
    return text.left(i);
}

// Notifications raised while a control handles one of its events are sent
// once it is done with that event, so that a dialog procedure that changes
// the control again never runs in the middle of the toolkit's own edit.
struct NotifyQueue {
    WindowObject* control = nullptr;
    int depth = 0;
    std::vector<WORD> pending;

    void Push(WORD code) {
        if (depth > 0)
            pending.push_back(code);
        else
            Notify(control, code);
    }
    // An insertion that did not fit the box's limit, cut or left out: the
    // system's warning sound, and the dialog hears of it.
    void Overflow() {
        QApplication::beep();
        Push(EN_MAXTEXT);
    }
    void Enter() { ++depth; }
    void Leave() {
        if (--depth > 0 || pending.empty()) return;
        std::vector<WORD> codes;
        codes.swap(pending);
        for (WORD code : codes) Notify(control, code);
    }
};

bool IsFocusNotification(QFocusEvent* event) { return event->reason() != Qt::PopupFocusReason; }

// The toolkit's own menu of an edit box (in German, like the rest), shown
// where the user asked for it. In a window whose keys go to the program's
// accelerators first, an item offers no key the program takes for
// something else.
void ShowEditMenu(QWidget* box, QMenu* menu, QContextMenuEvent* e) {
    WindowObject* control = OwningWindow(box);
    if (control && control->dialog && !control->dialog->modal) {
        // The toolkit writes an item's key after a tab in its text.
        const QList<QKeySequence> taken = AcceleratorKeys();
        for (QAction* action : menu->actions()) {
            const QString key = action->text().section(u'\t', 1);
            if (!key.isEmpty() && taken.contains(QKeySequence::fromString(key, QKeySequence::NativeText)))
                action->setText(action->text().section(u'\t', 0, 0));
            if (taken.contains(action->shortcut())) action->setShortcut(QKeySequence());
        }
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

// Single-line edit box.
class EditLine;

// Limits what the user adds to an edit box without touching what the
// program put there: of an insertion, only what fits is kept.
class LimitValidator : public QValidator {
public:
    explicit LimitValidator(EditLine* edit);
    State validate(QString& input, int& pos) const override;

private:
    EditLine* edit_;
};

class EditLine : public QLineEdit {
public:
    explicit EditLine(QWidget* parent) : QLineEdit(parent) {
        setValidator(new LimitValidator(this));
        connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
            lastText = text;
            notifications.Push(EN_UPDATE);
            notifications.Push(EN_CHANGE);
        });
    }

    NotifyQueue notifications;
    qsizetype limit = kDefaultTextLimit;
    QString lastText;
    bool programSetting = false;

protected:
    bool event(QEvent* e) override {
        notifications.Enter();
        bool handled = QLineEdit::event(e);
        notifications.Leave();
        return handled;
    }
    void focusInEvent(QFocusEvent* e) override {
        QLineEdit::focusInEvent(e);
        if (IsFocusNotification(e)) notifications.Push(EN_SETFOCUS);
    }
    void focusOutEvent(QFocusEvent* e) override {
        QLineEdit::focusOutEvent(e);
        if (IsFocusNotification(e)) notifications.Push(EN_KILLFOCUS);
    }
    void contextMenuEvent(QContextMenuEvent* e) override { ShowEditMenu(this, createStandardContextMenu(), e); }
};

LimitValidator::LimitValidator(EditLine* edit) : QValidator(edit), edit_(edit) {}

QValidator::State LimitValidator::validate(QString& input, int& pos) const {
    if (edit_->programSetting) return Acceptable;
    const QString& before = edit_->lastText;
    // Find what was inserted: the text between the common start and end.
    qsizetype shorter = std::min(input.size(), before.size());
    qsizetype head = 0;
    while (head < shorter && input[head] == before[head]) ++head;
    qsizetype tail = 0;
    while (tail < shorter - head && input[input.size() - 1 - tail] == before[before.size() - 1 - tail]) ++tail;
    const QString typed = input.mid(head, input.size() - head - tail);
    QString inserted = InCodePage(typed);
    qsizetype room = std::max<qsizetype>(0, edit_->limit - (head + tail));
    if (inserted.size() > room && input.size() > before.size()) {
        inserted.truncate(room);
        edit_->notifications.Overflow();
    }
    if (inserted == typed) return Acceptable;
    input = input.left(head) + inserted + input.right(tail);
    pos = static_cast<int>(head + inserted.size());
    return Acceptable;
}

// Multi-line edit box: the message log and the input box.
class EditBox : public QPlainTextEdit {
public:
    EditBox(QWidget* parent, DWORD style, const DialogUnits& units) : QPlainTextEdit(parent) {
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy((style & WS_VSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        setTabStopDistance(units.X(32));
        if (style & ES_READONLY) {
            setReadOnly(true);
            setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            // Nobody can undo in a read-only box; an undo history would only
            // keep a second copy of everything the program puts into it.
            setUndoRedoEnabled(false);
        }
        connect(this, &QPlainTextEdit::textChanged, this, [this] {
            if (programChanging) return;
            notifications.Push(EN_UPDATE);
            notifications.Push(EN_CHANGE);
        });
        // Scrolled to the last line, the box stays there while the layout
        // finds more lines, until something else scrolls it.
        QScrollBar* bar = verticalScrollBar();
        connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
            if (pinnedToEnd) bar->setValue(maximum);
        });
        connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
            if (value != bar->maximum()) pinnedToEnd = false;
        });
    }

    NotifyQueue notifications;
    qsizetype limit = kDefaultTextLimit;
    bool programChanging = false;
    // The document may hold characters that do not stand for one byte each
    // (surrogate pairs, break marks): offsets are then counted character
    // by character.
    bool slowOffsets = false;
    bool pinnedToEnd = false;

    // Length in Windows-1252 bytes, line breaks as CR LF.
    qsizetype ProgramLength() const {
        if (slowOffsets) return ByteCost(document()->toRawText());
        return (document()->characterCount() - 1) + (document()->blockCount() - 1);
    }

    // Lines as the program counts them: one per block, CR LF between them.
    int LineCount() const { return document()->blockCount(); }

    // The program's offset of the first character of a line: a block's
    // document position plus one for each line break before it (CR LF is
    // two bytes, one position), or counted from the top.
    qsizetype LineStart(int line) const {
        QTextDocument* doc = document();
        if (!slowOffsets) return doc->findBlockByNumber(line).position() + line;
        qsizetype offset = 0;
        for (QTextBlock block = doc->begin(); block.isValid() && block.blockNumber() < line; block = block.next())
            offset += ByteCost(block.text()) + 2;
        return offset;
    }

    // The line that holds a byte offset of the program's text (the last
    // line for an offset past the end).
    int LineOf(qsizetype offset) const {
        if (slowOffsets) {
            QTextBlock block = document()->begin();
            for (qsizetype start = 0; block.next().isValid(); block = block.next()) {
                start += ByteCost(block.text()) + 2;
                if (start > offset) break;
            }
            return block.blockNumber();
        }
        int low = 0;
        int high = LineCount() - 1;
        while (low < high) {
            int middle = low + (high - low + 1) / 2;
            if (LineStart(middle) <= offset)
                low = middle;
            else
                high = middle - 1;
        }
        return low;
    }

    // Document position of a byte offset of the program's text; an offset
    // inside a line break is the end of its line.
    int PositionOf(qsizetype offset) const {
        QTextDocument* doc = document();
        int end = doc->characterCount() - 1;
        if (offset < 0) return end;
        if (!slowOffsets) {
            int line = LineOf(offset);
            QTextBlock block = doc->findBlockByNumber(line);
            qsizetype within = std::min<qsizetype>(offset - LineStart(line), block.length() - 1);
            return block.position() + static_cast<int>(within);
        }
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            QString text = block.text();
            qsizetype bytes = ByteCost(text);
            if (offset <= bytes) {
                qsizetype i = 0;
                for (qsizetype left = offset; i < text.size() && left > 0; ++i)
                    if (CountsAsByte(text[i])) --left;
                while (i < text.size() && text[i].isLowSurrogate()) ++i;
                return block.position() + static_cast<int>(i);
            }
            offset -= bytes + 2;
            if (offset < 0) return block.position() + static_cast<int>(text.size());
        }
        return end;
    }

    // The program's byte offset of a document position.
    qsizetype OffsetOf(int position) const {
        const QTextBlock block = document()->findBlock(position);
        if (!slowOffsets) return position + block.blockNumber();
        return LineStart(block.blockNumber()) + ByteCost(block.text().left(position - block.position()));
    }

    int FirstVisibleLine() const { return firstVisibleBlock().blockNumber(); }

    // Scrolls by whole lines (blocks), keeping how far the top line is
    // scrolled into; far enough down it is the end.
    void ScrollLines(long long lines) {
        QScrollBar* bar = verticalScrollBar();
        QTextBlock top = firstVisibleBlock();
        long long target = std::clamp<long long>(top.blockNumber() + lines, 0, LineCount() - 1);
        if (lines > 0 && target == LineCount() - 1) {
            bar->setValue(bar->maximum());
        } else {
            int within = std::max(0, bar->value() - top.firstLineNumber());
            QTextBlock block = document()->findBlockByNumber(static_cast<int>(target));
            bar->setValue(std::min(bar->maximum(), block.firstLineNumber() + within));
        }
        pinnedToEnd = lines > 0 && bar->value() == bar->maximum();
    }

    // Moves the caret or selection without scrolling, as EM_SETSEL does.
    void SetCursorInPlace(const QTextCursor& cursor) {
        QScrollBar* bar = verticalScrollBar();
        int value = bar->value();
        bool pinned = pinnedToEnd;
        setTextCursor(cursor);
        bar->setValue(value);
        pinnedToEnd = pinned;
    }

    void SetProgramText(const QString& text) {
        programChanging = true;
        setPlainText(text);
        programChanging = false;
        slowOffsets = text.contains(QChar(kBreakMark));
    }

    void ReplaceSelection(const QString& text) {
        programChanging = true;
        QTextCursor cursor = textCursor();
        cursor.insertText(text);
        setTextCursor(cursor);
        programChanging = false;
        if (text.contains(QChar(kBreakMark))) slowOffsets = true;
    }

protected:
    bool event(QEvent* e) override {
        notifications.Enter();
        bool handled = QPlainTextEdit::event(e);
        notifications.Leave();
        return handled;
    }
    bool viewportEvent(QEvent* e) override {
        notifications.Enter();
        bool handled = QPlainTextEdit::viewportEvent(e);
        notifications.Leave();
        return handled;
    }
    void focusInEvent(QFocusEvent* e) override {
        QPlainTextEdit::focusInEvent(e);
        if (IsFocusNotification(e)) notifications.Push(EN_SETFOCUS);
    }
    void focusOutEvent(QFocusEvent* e) override {
        QPlainTextEdit::focusOutEvent(e);
        if (IsFocusNotification(e)) notifications.Push(EN_KILLFOCUS);
    }

    qsizetype Room() const {
        QString selected = textCursor().selectedText();
        return limit - (ProgramLength() - ByteCost(selected));
    }

    void keyPressEvent(QKeyEvent* e) override {
        if (isReadOnly()) return QPlainTextEdit::keyPressEvent(e);
        bool isBreak = (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
                       !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        QString text = e->text();
        bool inserts = isBreak || (!text.isEmpty() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
                                   (text[0] == u'\t' || text[0].unicode() >= 0x20) && text[0] != QChar(0x7F));
        if (inserts) {
            qsizetype cost = isBreak ? 2 : ByteCost(InCodePage(text));
            if (cost > Room()) {
                notifications.Overflow();
                return;
            }
        }
        // Shift+Enter breaks the line like Enter (no soft line separator); a
        // character the code page lacks goes in as '?'.
        const bool shiftedBreak = isBreak && (e->modifiers() & Qt::ShiftModifier);
        if (shiftedBreak || (inserts && !isBreak && InCodePage(text) != text)) {
            QKeyEvent plain(e->type(), e->key(), shiftedBreak ? e->modifiers() & ~Qt::ShiftModifier : e->modifiers(),
                            isBreak ? text : InCodePage(text), e->isAutoRepeat(), e->count());
            QPlainTextEdit::keyPressEvent(&plain);
            e->setAccepted(plain.isAccepted());
            return;
        }
        QPlainTextEdit::keyPressEvent(e);
    }

    void contextMenuEvent(QContextMenuEvent* e) override {
        ShowEditMenu(this, createStandardContextMenu(e->pos()), e);
    }

    // What is copied is the text as read back: without break marks.
    QMimeData* createMimeDataFromSelection() const override {
        auto* data = new QMimeData;
        data->setText(textCursor().selection().toPlainText().remove(QChar(kBreakMark)));
        return data;
    }

    // A paste or a drop: what does not fit is cut, with the warning.
    void insertFromMimeData(const QMimeData* source) override {
        if (isReadOnly() || !source || !source->hasText()) return;
        const QString text = InCodePage(NormaliseInsertedText(source->text()));
        const QString fitting = FitInto(text, std::max<qsizetype>(0, Room()));
        if (fitting.size() < text.size()) notifications.Overflow();
        if (fitting.isEmpty()) return;
        textCursor().insertText(fitting);
        ensureCursorVisible();
    }

    void inputMethodEvent(QInputMethodEvent* e) override {
        if (!isReadOnly() && !e->commitString().isEmpty()) {
            QString text = InCodePage(NormaliseInsertedText(e->commitString()));
            QString fitting = FitInto(text, std::max<qsizetype>(0, Room()));
            if (fitting.size() < text.size()) notifications.Overflow();
            if (fitting != e->commitString()) {
                QInputMethodEvent trimmed(e->preeditString(), e->attributes());
                trimmed.setCommitString(fitting, e->replacementStart(), e->replacementLength());
                QPlainTextEdit::inputMethodEvent(&trimmed);
                return;
            }
        }
        QPlainTextEdit::inputMethodEvent(e);
    }
};

// Draws "&X" as an underlined X (an ampersand pair as one ampersand).
void DrawMnemonicText(QWidget* widget, QPainter& painter, const QRect& rect, int flags, const QString& text) {
    widget->style()->drawItemText(&painter, rect, flags | Qt::TextShowMnemonic, widget->palette(),
                                  widget->isEnabled(), text, QPalette::WindowText);
}

class StaticText : public QLabel {
public:
    StaticText(QWidget* parent, DWORD style) : QLabel(parent), prefix_(!(style & SS_NOPREFIX)) {
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
        setWordWrap((style & SS_TYPEMASK) != SS_LEFTNOWORDWRAP);
        setTextInteractionFlags(Qt::NoTextInteraction);
        if (style & SS_SUNKEN) setFrameStyle(QFrame::Panel | QFrame::Sunken);
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        if (!prefix_ || !text().contains(u'&')) return QLabel::paintEvent(e);
        QFrame::paintEvent(e);
        QPainter painter(this);
        int flags = Qt::AlignLeft | Qt::AlignTop | (wordWrap() ? Qt::TextWordWrap : 0);
        DrawMnemonicText(this, painter, contentsRect(), flags, text());
    }

private:
    bool prefix_;
};

// A push button; with BS_NOTIFY it tells its dialog of focus changes, and
// the second click of a double-click is a BN_DBLCLK instead of a click (the
// toolkit's press and release of it leave the button as it was).
class PushButton : public QPushButton {
public:
    PushButton(QWidget* parent, bool notify) : QPushButton(parent), notify_(notify) {}
    WindowObject* control = nullptr;

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (!notify_ || e->button() != Qt::LeftButton) return QPushButton::mouseDoubleClickEvent(e);
        swallowing_ = true;
        setDown(false);
        e->accept();
        Notify(control, BN_DBLCLK);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (swallowing_) return e->accept();
        QPushButton::mouseMoveEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (!swallowing_ || e->button() != Qt::LeftButton) return QPushButton::mouseReleaseEvent(e);
        swallowing_ = false;
        setDown(false);
        e->accept();
    }
    void focusInEvent(QFocusEvent* e) override {
        QPushButton::focusInEvent(e);
        if (notify_ && IsFocusNotification(e)) Notify(control, BN_SETFOCUS);
    }
    void focusOutEvent(QFocusEvent* e) override {
        QPushButton::focusOutEvent(e);
        if (notify_ && IsFocusNotification(e)) Notify(control, BN_KILLFOCUS);
    }

private:
    bool notify_;
    bool swallowing_ = false;
};

// An automatic check box; with BS_MULTILINE its text wraps and holds line
// breaks, with BS_TOP the box stands at the top, with BS_LEFTTEXT the text
// stands left of the box (starting at the left edge).
class CheckBox : public QCheckBox {
public:
    CheckBox(QWidget* parent, DWORD style)
        : QCheckBox(parent), multiLine_(style & BS_MULTILINE), top_(style & BS_TOP), leftText_(style & BS_LEFTTEXT) {}

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

    void paintEvent(QPaintEvent* e) override {
        if (!multiLine_ && !leftText_) return QCheckBox::paintEvent(e);
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text.clear();
        QRect indicator = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
        indicator.moveTop(top_ ? 1 : (height() - indicator.height()) / 2);
        int spacing = style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this);
        QRect textRect = rect();
        if (leftText_) {
            indicator.moveRight(width() - 1);
            textRect.setRight(indicator.left() - spacing);
        } else {
            indicator.moveLeft(0);
            textRect.setLeft(indicator.right() + 1 + spacing);
        }
        QStyleOptionButton box = option;
        box.rect = indicator;
        painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, box);
        int flags = Qt::AlignLeft | (multiLine_ ? Qt::TextWordWrap : 0) | (top_ ? Qt::AlignTop : Qt::AlignVCenter);
        painter.save();
        painter.setClipRect(textRect);
        if (!multiLine_) FitFont(painter, textRect.width());
        DrawMnemonicText(this, painter, textRect, flags, text());
        painter.restore();
        if (hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = textRect;
            painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
        }
    }

private:
    // The layout gives the check box a fixed width in pixels, measured for
    // a narrower dialog font than a machine may have: a one-line text that
    // would not fit is drawn a little smaller instead of being cut off.
    void FitFont(QPainter& painter, int available) const {
        QString shown = text();
        shown.remove(u'&');
        QFont font = painter.font();
        const qreal smallest = 6.0;
        while (font.pointSizeF() > smallest && QFontMetrics(font).horizontalAdvance(shown) > available)
            font.setPointSizeF(font.pointSizeF() - 0.5);
        painter.setFont(font);
    }

    bool multiLine_;
    bool top_;
    bool leftText_;
};

// A list box of plain-text items in the order added, one selected at most.
// Only the user's selections and double clicks notify (with LBS_NOTIFY),
// never what the program does to it.
class ListBox : public QListWidget {
public:
    ListBox(QWidget* parent, DWORD style) : QListWidget(parent), notifies_(style & LBS_NOTIFY) {
        setSelectionMode(QAbstractItemView::SingleSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setUniformItemSizes(true);
        setTextElideMode(Qt::ElideRight);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy((style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        connect(this, &QListWidget::currentRowChanged, this, [this](int) {
            if (!programChanging_) Tell(LBN_SELCHANGE);
        });
        connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { Tell(LBN_DBLCLK); });
    }

    WindowObject* control = nullptr;

    LRESULT Message(UINT message, WPARAM wParam, LPARAM lParam) {
        const int index = static_cast<int>(static_cast<INT_PTR>(wParam));
        switch (message) {
        case LB_ADDSTRING: {
            ProgramChange change(this);
            addItem(FromCp1252(reinterpret_cast<const char*>(lParam)));
            return count() - 1;
        }
        case LB_RESETCONTENT: {
            ProgramChange change(this);
            clear();
            return 0;
        }
        case LB_GETCOUNT:
            return count();
        case LB_SETCURSEL: {
            ProgramChange change(this);
            if (index < 0 || index >= count()) {
                setCurrentRow(-1);
                clearSelection();
                return LB_ERR;
            }
            setCurrentRow(index);
            scrollToItem(item(index));
            return index;
        }
        case LB_GETCURSEL: {
            QListWidgetItem* current = currentItem();
            return current && current->isSelected() ? currentRow() : LB_ERR;
        }
        case LB_GETTEXTLEN:
            return index >= 0 && index < count() ? ToCp1252(item(index)->text()).size() : LB_ERR;
        case LB_GETTEXT: {
            if (index < 0 || index >= count() || !lParam) return LB_ERR;
            const QByteArray text = ToCp1252(item(index)->text());
            std::copy_n(text.constData(), text.size(), reinterpret_cast<char*>(lParam));
            reinterpret_cast<char*>(lParam)[text.size()] = '\0';
            return text.size();
        }
        default:
            return 0;
        }
    }

private:
    struct ProgramChange {
        explicit ProgramChange(ListBox* box) : box_(box), before_(box->programChanging_) { box->programChanging_ = true; }
        ~ProgramChange() { box_->programChanging_ = before_; }
        ListBox* box_;
        bool before_;
    };

    void Tell(WORD code) {
        if (notifies_ && control) Notify(control, code);
    }

    bool notifies_;
    bool programChanging_ = false;
};

// Buttons of the main window show their underlined letter but take no
// Alt+letter shortcut from it.
void DropMnemonicShortcut(WindowObject* control) {
    if (control->dialog && control->dialog->modal) return;
    if (auto* button = qobject_cast<QAbstractButton*>(control->widget.data())) button->setShortcut(QKeySequence());
}

}  // namespace

QIcon IconFromTemplate(int iconId) {
    QIcon icon;
    const IconTemplate* tmpl = FindIconTemplate(iconId);
    if (!tmpl) return icon;
    for (int i = 0; i < tmpl->imageCount; ++i) {
        const IconImage& image = tmpl->images[i];
        QImage picture(reinterpret_cast<const uchar*>(image.pixels), image.width, image.height, image.width * 4,
                       QImage::Format_ARGB32);
        icon.addPixmap(QPixmap::fromImage(picture.copy()));
    }
    return icon;
}

void Notify(WindowObject* control, WORD code) {
    WindowObject* dialog = control ? control->dialog : nullptr;
    if (!dialog || !dialog->proc || !Live(dialog) || !Live(control)) return;
    dialog->proc(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(control->id), code), reinterpret_cast<LPARAM>(control));
}

WindowObject* CreateControl(WindowObject* dialog, const ControlTemplate& tmpl, const DialogUnits& units) {
    QWidget* parent = dialog->client;
    QWidget* widget = nullptr;
    WindowKind kind = WindowKind::StaticText;
    Qt::FocusPolicy focus = (tmpl.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus;
    bool hasEdge = tmpl.exStyle & (WS_EX_STATICEDGE | WS_EX_CLIENTEDGE);

    switch (tmpl.kind) {
    case ControlClass::Edit:
        if (tmpl.style & ES_MULTILINE) {
            auto* box = new EditBox(parent, tmpl.style, units);
            if (!hasEdge) box->setFrameStyle(QFrame::NoFrame);
            widget = box;
            kind = WindowKind::MultiLineEdit;
        } else {
            auto* line = new EditLine(parent);
            line->setFrame(hasEdge);
            if (tmpl.style & ES_READONLY) line->setReadOnly(true);
            widget = line;
            kind = WindowKind::Edit;
        }
        break;
    case ControlClass::Button:
        if ((tmpl.style & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
            widget = new CheckBox(parent, tmpl.style);
            kind = WindowKind::CheckBox;
        } else {
            auto* button = new PushButton(parent, tmpl.style & BS_NOTIFY);
            if (dialog->modal) {
                button->setAutoDefault(true);
                button->setDefault((tmpl.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
            } else {
                button->setAutoDefault(false);
            }
            widget = button;
            kind = WindowKind::PushButton;
        }
        break;
    case ControlClass::ListBox: {
        auto* list = new ListBox(parent, tmpl.style);
        if (!hasEdge) list->setFrameStyle(QFrame::NoFrame);
        widget = list;
        kind = WindowKind::ListBox;
        break;
    }
    case ControlClass::Static:
        if ((tmpl.style & SS_TYPEMASK) == SS_ICON) {
            auto* label = new QLabel(parent);
            label->setAlignment(Qt::AlignCenter);
            if (tmpl.style & SS_SUNKEN) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            QIcon icon = IconFromTemplate(tmpl.iconId);
            label->setPixmap(icon.pixmap(QSize(32, 32)));
            widget = label;
            kind = WindowKind::StaticIcon;
        } else {
            widget = new StaticText(parent, tmpl.style);
            kind = WindowKind::StaticText;
        }
        focus = Qt::NoFocus;
        break;
    }

    WindowObject* previous = dialog->controls.empty() ? nullptr : dialog->controls.back();
    WindowObject* control = NewWindowObject(kind, widget);
    control->dialog = dialog;
    control->id = tmpl.id;
    control->style = tmpl.style;
    control->exStyle = tmpl.exStyle;
    widget->setFocusPolicy(focus);
    widget->setGeometry(units.X(tmpl.x), units.Y(tmpl.y), units.X(tmpl.cx), units.Y(tmpl.cy));
    if (tmpl.style & WS_DISABLED) widget->setEnabled(false);
    if (!(tmpl.style & WS_VISIBLE)) widget->hide();
    if (kind != WindowKind::StaticIcon && kind != WindowKind::ListBox) SetControlText(control, tmpl.text);
    NameFromTemplate(control, tmpl, previous);

    if (auto* line = dynamic_cast<EditLine*>(widget)) line->notifications.control = control;
    if (auto* box = dynamic_cast<EditBox*>(widget)) box->notifications.control = control;
    if (auto* list = dynamic_cast<ListBox*>(widget)) list->control = control;
    if (auto* button = dynamic_cast<PushButton*>(widget)) button->control = control;
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        QObject::connect(button, &QAbstractButton::clicked, button, [control] { Notify(control, BN_CLICKED); });
    dialog->controls.push_back(control);
    return control;
}

QByteArray ControlText(WindowObject* control) {
    QWidget* widget = control->widget;
    if (auto* box = dynamic_cast<EditBox*>(widget)) return ProgramTextFromDocument(box->document()->toRawText());
    if (auto* line = qobject_cast<QLineEdit*>(widget)) return ToCp1252(line->text());
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return ToCp1252(button->text());
    if (auto* label = qobject_cast<QLabel*>(widget)) return ToCp1252(label->text());
    if (control->kind == WindowKind::Dialog) return ToCp1252(widget->windowTitle());
    return {};
}

void SetControlText(WindowObject* control, const char* text) {
    QWidget* widget = control->widget;
    if (!text) text = "";
    if (auto* box = dynamic_cast<EditBox*>(widget)) {
        box->SetProgramText(DocumentTextFromProgram(text, box->isReadOnly()));
    } else if (auto* line = dynamic_cast<EditLine*>(widget)) {
        line->programSetting = true;
        line->setText(FromCp1252(text));
        line->programSetting = false;
        line->lastText = line->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(FromCp1252(text));
        DropMnemonicShortcut(control);
        NameControl(control, button->text());
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(FromCp1252(text));
        NameControl(control, label->text());
    } else if (control->kind == WindowKind::Dialog) {
        widget->setWindowTitle(FromCp1252(text));
    }
}

LRESULT ControlMessage(WindowObject* control, UINT message, WPARAM wParam, LPARAM lParam) {
    QWidget* widget = control->widget;
    if (auto* list = dynamic_cast<ListBox*>(widget)) return list->Message(message, wParam, lParam);
    auto* box = dynamic_cast<EditBox*>(widget);
    auto* line = dynamic_cast<EditLine*>(widget);
    switch (message) {
    case WM_SETTEXT:
        SetControlText(control, reinterpret_cast<const char*>(lParam));
        return TRUE;
    case WM_GETTEXTLENGTH:
        if (box) return box->ProgramLength();
        return ControlText(control).size();
    case EM_LIMITTEXT: {
        // 0 lifts the limit as far as it goes.
        qsizetype limit = wParam == 0 ? qsizetype(0x7FFFFFFE) : qsizetype(std::min<WPARAM>(wParam, 0x7FFFFFFE));
        if (box) box->limit = limit;
        if (line) line->limit = limit;
        return 0;
    }
    case EM_SETSEL: {
        long start = static_cast<long>(static_cast<int>(wParam));
        long end = static_cast<long>(static_cast<int>(lParam));
        if (box) {
            QTextCursor cursor = box->textCursor();
            if (start == -1) {
                cursor.movePosition(QTextCursor::End);
            } else if (start == 0 && end == -1) {
                cursor.select(QTextCursor::Document);
            } else {
                int anchor = box->PositionOf(start);
                int caret = box->PositionOf(end);
                cursor.setPosition(anchor);
                cursor.setPosition(caret, QTextCursor::KeepAnchor);
            }
            box->SetCursorInPlace(cursor);
        } else if (line) {
            int length = static_cast<int>(line->text().size());
            if (start == -1) {
                line->deselect();
                line->setCursorPosition(length);
            } else {
                int from = static_cast<int>(std::clamp<long>(start, 0, length));
                int to = end < 0 ? length : static_cast<int>(std::clamp<long>(end, 0, length));
                line->setSelection(from, to - from);
            }
        }
        return 0;
    }
    case EM_GETSEL: {
        qsizetype from = 0;
        qsizetype to = 0;
        if (box) {
            const QTextCursor cursor = box->textCursor();
            from = box->OffsetOf(cursor.selectionStart());
            to = box->OffsetOf(cursor.selectionEnd());
        } else if (line) {
            from = line->hasSelectedText() ? line->selectionStart() : line->cursorPosition();
            to = from + line->selectedText().size();
        }
        if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(from);
        if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(to);
        return from > 0xFFFF || to > 0xFFFF ? -1 : static_cast<LRESULT>(MAKELPARAM(static_cast<WORD>(from), static_cast<WORD>(to)));
    }
    case EM_GETFIRSTVISIBLELINE:
        return box ? box->FirstVisibleLine() : 0;
    case WM_SETREDRAW:
        widget->setUpdatesEnabled(wParam != FALSE);
        return 0;
    case EM_REPLACESEL: {
        const char* text = reinterpret_cast<const char*>(lParam);
        if (box) {
            QString inserted = DocumentTextFromProgram(text, box->isReadOnly());
            box->ReplaceSelection(inserted);
        } else if (line) {
            QString current = line->text();
            int from = line->hasSelectedText() ? line->selectionStart() : line->cursorPosition();
            int length = line->hasSelectedText() ? static_cast<int>(line->selectedText().size()) : 0;
            QString inserted = FromCp1252(text ? text : "");
            line->programSetting = true;
            line->setText(current.left(from) + inserted + current.mid(from + length));
            line->programSetting = false;
            line->lastText = line->text();
            line->setCursorPosition(from + static_cast<int>(inserted.size()));
        }
        return 0;
    }
    case EM_GETLINECOUNT:
        return box ? box->LineCount() : 1;
    case EM_LINEINDEX: {
        int line = static_cast<int>(wParam);
        if (!box) return line == 0 || line == -1 ? 0 : -1;
        if (line == -1) line = box->textCursor().block().blockNumber();
        if (line < 0 || line >= box->LineCount()) return -1;
        return box->LineStart(line);
    }
    case EM_LINEFROMCHAR: {
        if (!box) return 0;
        long offset = static_cast<long>(static_cast<int>(wParam));
        if (offset == -1) return box->document()->findBlock(box->textCursor().selectionStart()).blockNumber();
        return box->LineOf(offset);
    }
    case EM_LINESCROLL:
        if (box) {
            box->ScrollLines(static_cast<LONG>(lParam));
            return TRUE;
        }
        return FALSE;
    case BM_GETCHECK:
        if (auto* check = qobject_cast<QCheckBox*>(widget)) return check->isChecked() ? BST_CHECKED : BST_UNCHECKED;
        return BST_UNCHECKED;
    case BM_SETCHECK:
        if (auto* check = qobject_cast<QCheckBox*>(widget)) check->setChecked(wParam == BST_CHECKED);
        return 0;
    case BM_CLICK:
        // As a mouse click: the button takes the focus, a check box
        // toggles, and the dialog hears BN_CLICKED.
        if (auto* button = qobject_cast<QAbstractButton*>(widget); button && button->isEnabled()) {
            if (button->focusPolicy() & Qt::ClickFocus) button->setFocus(Qt::MouseFocusReason);
            button->click();
        }
        return 0;
    default:
        return 0;
    }
}

}  // namespace plat::qt
