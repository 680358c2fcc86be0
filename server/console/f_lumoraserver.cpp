/*
 * Runs the server console's main window: a computers grid and a bills grid, each fed by a
 * tgridmodel that reads ComputerList or BillList directly. Each model caches every row's texts,
 * colour and text widths under a key made from the fields they depend on. RefreshGrids, reached
 * through the console hook and the registry and bills notices, adjusts the row counts at once and
 * queues one repaint; that repaint asks each model which rows' keys changed. FormCreate starts the
 * timers, connects the database, loads computers, card types and bills, and opens the station
 * listeners last. Closing runs FormClose (stop the listeners, save the computers) and leaves the
 * event loop; the destructor's FormDestroy then stores the window placement.
 */
#include "server/console/f_lumoraserver.h"

#include "common/messagebox.h"
#include "common/qklang.h"
#include "common/qkutils.h"
#include "common/u_dbpassword.h"
#include "common/u_shared.h"
#include "platform/clockwatch.h"
#include "platform/winmsg.h"
#include "server/admin/f_review.h"
#include "server/billing/f_bill.h"
#include "server/billing/f_cards.h"
#include "server/console/f_computer.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computer.h"
#include "server/core/u_computerlist.h"
#include "server/core/u_console.h"
#include "server/core/u_discovery.h"
#include "server/core/u_messages.h"
#include "server/core/u_price.h"
#include "server/core/u_session.h"
#include "server/core/u_stationlink.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <syslog.h>

// Set by CloseApplication to say whether a restart follows, and cleared when the window is built.
// It outlives the window.
bool RestartFlag = false;
// The moment of the last clock update; it stays 0 until the first tick. FormCreate uses the 0 to
// force one tick when start-up failed before the clock was shown.
timestamp LastClockTick = 0;
Tflumorasrv* flumorasrv = nullptr;

namespace {

constexpr uint16_t StandardPort = 57577;
const QColor CreamColor(255, 251, 240); // the current row
// How long changes gather before the grids compare and repaint their rows:
// well below what the eye sees, far above the pace of station lines.
constexpr int RepaintDelayMs = 25;
const QColor FuchsiaColor(255, 0, 255); // its frame

// The texts of this unit that are not in the shared catalogue.
QString Tr(const char* text) {
    return QCoreApplication::translate("f_lumoraserver", text);
}

// A notice across the window in white bold on red; hidden until it has
// something to say.
QLabel* AlarmLabel(QWidget* parent, const QString& name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setMargin(6);
    label->setAutoFillBackground(true);
    // The fill colour shows only because autoFillBackground is set above.
    QPalette alarm = label->palette();
    alarm.setColor(QPalette::Window, QColor(192, 0, 0));
    alarm.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(alarm);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->hide();
    return label;
}

// A decimal integer as the settings file holds it: leading blanks, an
// optional sign and digits, nothing after them; it must fit 32 bits.
bool ReadDecimal(const QString& text, int32_t& value) {
    // Only spaces are skipped. A tab, a trailing blank or any other character makes the text
    // unreadable: " -42" gives -42, while "12 ", "", "-" and "4x" fail.
    int i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i >= text.size())
        return false;
    int64_t result = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return false;
        result = result * 10 + (c - u'0');
        // The bound is one above INT32_MAX so that "-2147483648" still parses. The range check
        // after the sign then rejects "2147483648". The bound also stops long digit strings from
        // growing the 64-bit sum.
        if (result > int64_t(std::numeric_limits<int32_t>::max()) + 1)
            return false;
    }
    if (negative)
        result = -result;
    if (result > std::numeric_limits<int32_t>::max() || result < std::numeric_limits<int32_t>::min())
        return false;
    value = int32_t(result);
    return true;
}

// The current time of a timestamp in the long format without the zone.
QString TimeText(timestamp t) {
    const QLocale locale;
    return locale.toString(lumoraclock::ToDateTime(t).time(), LongTimeFormat(locale));
}

// The frames of the waiting animation: a dot running round a ring, drawn on
// the panel's colour.
QVector<QPixmap> WaitFrames(const QColor& background) {
    constexpr int count = 8;
    QVector<QPixmap> frames;
    for (int i = 0; i < count; ++i) {
        QPixmap frame(32, 32);
        frame.fill(background);
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(128, 128, 128), 2));
        painter.drawEllipse(QPointF(16, 16), 11, 11);
        // Frame i sits at angle pi*i/7. The eight frames cover the upper half of the ring, from
        // its right end (frame 0) to its left end (frame 7), because y subtracts the sine.
        // twaitTimer plays them forward and back.
        const double angle = 2 * M_PI * i / (2 * (count - 1));
        painter.setBrush(QColor(0, 0, 160));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(16 + 11 * std::cos(angle), 16 - 11 * std::sin(angle)), 4, 4);
        frames << frame;
    }
    return frames;
}

} // namespace

// --- settings, version, title, boxes ---

QString ServerSettingsPath() {
    // The settings file is looked up next to the executable.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("lumorasrv.ini"));
}

// Gives StandardPort when the file cannot be opened or has no PORT line. Each PORT line overrides
// the ones before it, so the last one wins. An unreadable value falls back to StandardPort instead
// of keeping an earlier line's value.
uint16_t ReadListenPort(const QString& iniPath) {
    int32_t port = StandardPort;
    QFile file(iniPath);
    if (!file.open(QIODevice::ReadOnly))
        return StandardPort;
    QByteArray content = file.readAll();
    // Drops a leading UTF-8 byte order mark so that a PORT key on the first line still matches.
    if (content.startsWith("\xEF\xBB\xBF"))
        content.remove(0, 3);
    const QList<QByteArray> lines = content.split('\n');
    for (QByteArray line : lines) {
        // Handles files with CR LF line ends.
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        // The key is trimmed and compared without case, so " port =6000" gives 6000.
        const QString key = QString::fromUtf8(line.left(eq)).trimmed();
        if (key.compare(QLatin1String("PORT"), Qt::CaseInsensitive) != 0)
            continue;
        int32_t value = 0;
        port = ReadDecimal(QString::fromUtf8(line.mid(eq + 1)), value) ? value : StandardPort;
    }
    return uint16_t(uint32_t(port));
}

// --- grid drawing ---

int CellTextX(const QRect& cell, int textWidth, int alignment) {
    // Left text starts 2 pixels in, and right text ends 3 pixels before the cell's far edge.
    // Centred text splits the rest: a 100-pixel cell and 40-pixel text give left + 29.
    switch (alignment) {
    case caRight:
        return cell.left() + cell.width() - textWidth - 3;
    case caCenter:
        return cell.left() + (cell.width() - textWidth - 1) / 2; // C++ division truncates toward zero
    default:
        return cell.left() + 2;
    }
}

void DrawCellText(QPainter& painter, const QRect& cell, const QString& text, int alignment, int textWidth) {
    painter.save();
    // The clip keeps long text inside its cell. The fill uses the painter's current brush, which
    // the delegate sets to the row background.
    painter.setClipRect(cell);
    painter.fillRect(cell, painter.brush());
    const QFontMetrics metrics(painter.font());
    // A negative textWidth means the text is measured here. The delegate passes a cached width
    // when it has one.
    const int x = CellTextX(cell, textWidth >= 0 ? textWidth : metrics.horizontalAdvance(text), alignment);
    // The baseline sits 1 pixel plus the font's ascent below the cell's top.
    painter.drawText(QPoint(x, cell.top() + 1 + metrics.ascent()), text);
    painter.restore();
}

std::array<int, 9> ComputerColumnWidths(int clientWidth) {
    const int w = clientWidth / 9 - 1;
    // Each column gains or loses whole parts (truncated) of w.
    const double factors[9] = {0.6, 0.1, -0.1, -0.1, -0.3, -0.3, 0.2, -0.1, -0.3};
    std::array<int, 9> widths{};
    int total = 0;
    for (int i = 0; i < 9; ++i) {
        widths[size_t(i)] = w + int(std::trunc(factors[i] * w));
        total += widths[size_t(i)];
    }
    // The remainder lost to truncation goes to the first column, so the widths sum to clientWidth
    // exactly. For 900: w = 99, the columns come to 158, 108, 90, 90, 70, 70, 118, 90, 70 (sum
    // 864), and column 0 gains 36 to become 194.
    widths[0] += clientWidth - total;
    return widths;
}

QString LongTimeFormat(const QLocale& locale) {
    QString format = locale.timeFormat(QLocale::LongFormat);
    // The zone token, with the blank or brackets around it.
    static const QRegularExpression zone(QStringLiteral("\\s*[\\(\\[]?t+[\\)\\]]?"));
    // A format such as "HH:mm:ss t" becomes "HH:mm:ss".
    format.remove(zone);
    return format.trimmed();
}

int WidestTimeWidth(const QFont& font) {
    const QLocale locale;
    const QString format = LongTimeFormat(locale);
    const QFontMetrics metrics(font);
    // Measures 72 sample times: every hour of the day with three minute and second values, in the
    // locale's long format. A 12-hour format's day periods are both covered.
    int widest = 0;
    for (int hour = 0; hour < 24; ++hour)
        for (const int part : {0, 44, 58})
            widest =
                std::max(widest, metrics.horizontalAdvance(locale.toString(QTime(hour, part, part), format)));
    return widest;
}

QString ComputerStatusText(const tcomputer& computer) {
    // A connected computer with no bill number reads as logged out, and one that still has a bill
    // reads as waiting. The empty return is reached only for a state outside the three cases.
    switch (GetComputerState(computer)) {
    case csOffline:
        return ResText(rsStateOffline);
    case csConnected:
        return computer.BillNo == 0 ? ResText(rsStateLoggedOut) : ResText(rsStateWaiting);
    case csInSession:
        return ResText(rsStateLoggedIn);
    }
    return {};
}

QColor ComputerRowColor(const tcomputer& computer) {
    // Red when offline, black when ready for a login, blue for every other computer.
    if (GetComputerState(computer) == csOffline)
        return Qt::red;
    if (IsReadyForLogin(computer))
        return Qt::black;
    return Qt::blue;
}

QString ComputerCellText(const tcomputer& computer, int column) {
    // Columns 2 and 4 to 7 stay blank without a login time. The logout column shows whenever a
    // logout time is set, and the page count always shows.
    const bool session = computer.Login != 0;
    switch (column) {
    case 0:
        return computer.ComputerName;
    case 1:
        return ComputerStatusText(computer);
    case 2:
        return session ? TimeText(computer.Login) : QString();
    case 3:
        return computer.Logout != 0 ? TimeText(computer.Logout) : QString();
    case 4:
        return session ? DurationText(computer.CurrentT, computer.Login) : QString();
    case 5:
        return session ? LimitText(computer) : QString();
    case 6:
        return session ? MoneyText(computer.CurrentP) : QString();
    case 7:
        return session ? PercentTextOrEmpty(computer.Discount.Rate) : QString();
    case 8:
        // The four counts are widened to int64_t before they are added.
        return QString::number(int64_t(computer.PrnPagesMono) + computer.PrnPagesColor +
                               computer.CorrectionMono + computer.CorrectionColor);
    default:
        return {};
    }
}

// --- the grids ---

tgridmodel::tgridmodel(Kind kind, QObject* parent)
    : QAbstractTableModel(parent)
    , m_kind(kind) {
    // At least one row, so an empty list still shows one blank row. The cache has one slot per
    // row.
    m_rows = std::max(Entries(), 1);
    m_cache.resize(size_t(m_rows));
}

int tgridmodel::Entries() const {
    return m_kind == Computers ? ComputerList.Count() : BillList.Count();
}

int tgridmodel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int tgridmodel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : (m_kind == Computers ? 9 : 3);
}

void tgridmodel::SetFont(const QFont& font) {
    // Cached widths were measured with the old font, so every row is marked for rebuilding on its
    // next paint.
    m_font = font;
    for (trow& row : m_cache)
        row.filled = false;
}

tgridmodel::tkey tgridmodel::KeyOf(int row) const {
    // Collects every field a cell's text or colour depends on. The card balance is read only under
    // a cards limit and is 0 otherwise, so a balance change under another limit type does not
    // count. A row past the list gives a key whose entry is null.
    tkey key;
    if (row >= Entries())
        return key; // rows beyond the list stay empty
    if (m_kind == Computers) {
        const tcomputer& computer = *ComputerList.At(row);
        key.entry = &computer;
        key.name = computer.ComputerName;
        key.login = computer.Login;
        key.logout = computer.Logout;
        key.current = computer.CurrentT;
        key.price = computer.CurrentP;
        key.limit = computer.LimitV;
        key.rate = computer.Discount.Rate;
        key.pages = int64_t(computer.PrnPagesMono) + computer.PrnPagesColor + computer.CorrectionMono +
                    computer.CorrectionColor;
        key.limitType = computer.LimitT;
        key.cards = computer.LimitT == ltCards ? CardsBalance(computer) : 0;
        key.billNo = computer.BillNo;
        key.online = computer.PeerThread != nullptr;
        return key;
    }
    const Tfbill* bill = BillList.At(row);
    key.entry = bill;
    key.name = bill->BillName;
    key.price = BillTotal(bill);
    if (bill->Computer)
        key.other = bill->Computer->ComputerName;
    return key;
}

bool tgridmodel::Matches(const tkey& key, int row) const {
    // Compared in place: nothing is copied while nothing changed.
    if (row >= Entries())
        return key.entry == nullptr;
    if (m_kind == Computers) {
        const tcomputer& computer = *ComputerList.At(row);
        return key.entry == &computer && key.login == computer.Login && key.logout == computer.Logout &&
               key.current == computer.CurrentT && key.price == computer.CurrentP &&
               key.limit == computer.LimitV && key.rate == computer.Discount.Rate &&
               key.pages == int64_t(computer.PrnPagesMono) + computer.PrnPagesColor +
                                computer.CorrectionMono + computer.CorrectionColor &&
               key.limitType == computer.LimitT &&
               key.cards == (computer.LimitT == ltCards ? CardsBalance(computer) : 0) &&
               key.billNo == computer.BillNo && key.online == (computer.PeerThread != nullptr) &&
               key.name == computer.ComputerName;
    }
    const Tfbill* bill = BillList.At(row);
    // A bill row changes when the bill object, its total, its name or its computer's name changes.
    return key.entry == bill && key.price == BillTotal(bill) && key.name == bill->BillName &&
           key.other == (bill->Computer ? bill->Computer->ComputerName : QString());
}

const tgridmodel::trow& tgridmodel::Row(int row) const {
    // The cache is grown to m_rows before indexing. A filled slot whose key still matches is
    // returned as it is. Otherwise its texts, colour and widths are made again and stamped with
    // the new key.
    if (m_cache.size() < size_t(m_rows))
        m_cache.resize(size_t(m_rows));
    trow& cached = m_cache[size_t(row)];
    if (cached.filled && Matches(cached.made, row))
        return cached;
    tkey key = KeyOf(row);
    const int columns = columnCount();
    // Rows past the list keep empty texts and an invalid colour.
    if (key.entry == nullptr) {
        cached.texts.fill(QString());
        cached.colour = QColor();
    } else if (m_kind == Computers) {
        const tcomputer& computer = *ComputerList.At(row);
        for (int column = 0; column < columns; ++column)
            cached.texts[size_t(column)] = ComputerCellText(computer, column);
        cached.colour = ComputerRowColor(computer);
    } else {
        cached.texts[0] = key.name;
        cached.texts[1] = MoneyText(key.price);
        cached.texts[2] = key.other;
        // Bill rows take the application palette's text colour.
        cached.colour = QApplication::palette().color(QPalette::WindowText);
    }
    // Measured with m_font. The delegate reuses these widths only when it paints with the same
    // font.
    const QFontMetrics metrics(m_font);
    for (int column = 0; column < columns; ++column)
        cached.widths[size_t(column)] = metrics.horizontalAdvance(cached.texts[size_t(column)]);
    cached.made = std::move(key);
    cached.filled = true;
    return cached;
}

QVariant tgridmodel::data(const QModelIndex& index, int role) const {
    // The alignment answers come before the entries check, so blank rows still report an
    // alignment.
    if (!index.isValid() || index.row() >= m_rows)
        return {};
    const int column = index.column();
    // Qt::UserRole carries the cell alignment constant for DrawCellText, and TextAlignmentRole
    // gives the matching Qt flags. For computers, columns 0 and 1 are left-aligned and the rest
    // right-aligned; for bills, column 1 (the total) is right-aligned and the others left-aligned.
    if (role == Qt::UserRole || role == Qt::TextAlignmentRole) {
        int alignment = caRight;
        if (m_kind == Computers ? column <= 1 : column != 1)
            alignment = caLeft;
        if (role == Qt::UserRole)
            return alignment;
        return int((alignment == caLeft ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole && role != Qt::ForegroundRole && role != TextWidthRole)
        return {};
    if (index.row() >= Entries())
        return {}; // rows beyond the list stay empty
    const trow& row = Row(index.row());
    if (role == Qt::DisplayRole)
        return row.texts[size_t(column)];
    if (role == TextWidthRole)
        return row.widths[size_t(column)];
    return row.colour;
}

QVariant tgridmodel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (m_kind == Computers) {
        static const tres titles[9] = {rsColumnComputer, rsColumnStatus, rsColumnLogin,
                                       rsColumnLogout,   rsColumnTime,   rsColumnLimit,
                                       rsPrice,          rsDiscount,     rsPrint};
        return section >= 0 && section < 9 ? ResText(titles[section]) : QString();
    }
    static const tres titles[3] = {rsBillName, rsBillTotal, rsColumnComputer};
    return section >= 0 && section < 3 ? ResText(titles[section]) : QString();
}

void tgridmodel::TakeRowCount() {
    // No reset happens while the count is unchanged. A reset discards the view's current index,
    // and RefreshGrids restores the current row afterwards.
    const int rows = std::max(Entries(), 1);
    if (rows == m_rows)
        return;
    beginResetModel();
    m_rows = rows;
    // Rows that now show another entry are made again (their key differs).
    m_cache.resize(size_t(rows));
    endResetModel();
}

std::vector<int> tgridmodel::TakeChangedRows() {
    // Compares against the slot's announced key, which is kept apart from the made key that Row()
    // stamps. A row repainted in the meantime, which refreshed its made key, is therefore still
    // reported once. Each reported row's announced key is updated, so it is reported again only
    // after another change.
    std::vector<int> changed;
    if (m_cache.size() < size_t(m_rows))
        m_cache.resize(size_t(m_rows));
    for (int row = 0; row < m_rows; ++row) {
        trow& cached = m_cache[size_t(row)];
        if (Matches(cached.announced, row))
            continue;
        cached.announced = KeyOf(row);
        changed.push_back(row);
    }
    return changed;
}

tdrawgrid::tdrawgrid(QWidget* parent)
    : QTableView(parent) {
    setItemDelegate(new tgriddelegate(this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setShowGrid(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setContextMenuPolicy(Qt::PreventContextMenu);
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    // Fixed 20-pixel rows. The white base colour set below is the background of every row except
    // the current one.
    verticalHeader()->setDefaultSectionSize(20);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background-color: #c0c0c0; font-weight: bold; }"));
    QFont gridFont = font();
    gridFont.setPointSize(10);
    setFont(gridFont);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    setPalette(colours);
}

int tdrawgrid::Row() const {
    const QModelIndex current = currentIndex();
    // One-based: the first row gives 1, and no current index gives 0.
    return current.isValid() ? current.row() + 1 : 0;
}

void tdrawgrid::SetRow(int row) {
    if (!model() || model()->rowCount() == 0)
        return;
    // Clamped to the model's rows while keeping the current column: SetRow(7) on 5 rows selects
    // row 5.
    const int r = std::clamp(row, 1, model()->rowCount());
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    setCurrentIndex(model()->index(r - 1, column));
}

int tdrawgrid::RowCount() const {
    // The model's rows plus one.
    return (model() ? model()->rowCount() : 0) + 1;
}

void tdrawgrid::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    // One frame around the current row across the whole grid width.
    const int y = rowViewportPosition(current.row());
    const int h = rowHeight(current.row());
    QPainter painter(viewport());
    painter.setPen(FuchsiaColor);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, y, viewport()->width() - 1, h - 1);
}

void tdrawgrid::keyPressEvent(QKeyEvent* event) {
    // Ignored first: a KeyDown slot accepts the event to claim the key, and only an unclaimed key
    // goes on to the table's own navigation.
    event->ignore();
    emit KeyDown(event);
    if (!event->isAccepted())
        QTableView::keyPressEvent(event);
}

void tdrawgrid::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit DblClick();
}

void tdrawgrid::mousePressEvent(QMouseEvent* event) {
    // The right button never reaches the base class, so it does not move the current row by
    // itself. The slot connected to RightPressed selects the row instead.
    if (event->button() == Qt::RightButton) {
        emit RightPressed(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void tdrawgrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        emit RightReleased(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    QTableView::mouseReleaseEvent(event);
}

void tgriddelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    const auto* grid = qobject_cast<const QAbstractItemView*>(option.widget);
    const bool currentRow =
        grid && grid->currentIndex().isValid() && grid->currentIndex().row() == index.row();
    painter->save();
    painter->setFont(option.font);
    // The current row is painted cream and the others take the view's base colour.
    painter->setBrush(currentRow ? CreamColor : option.palette.color(QPalette::Base));
    const QVariant colour = index.data(Qt::ForegroundRole);
    painter->setPen(colour.isValid() ? colour.value<QColor>() : QColor(Qt::black));
    const QVariant width = index.data(tgridmodel::TextWidthRole);
    DrawCellText(*painter, option.rect, index.data(Qt::DisplayRole).toString(),
                 index.data(Qt::UserRole).toInt(),
                 width.isValid() && painter->font() == grid->font() ? width.toInt() : -1);
    painter->restore();
}

// --- the main window ---

Tflumorasrv::Tflumorasrv(const QString& settingsPath, QWidget* parent)
    : QMainWindow(parent)
    , m_settingsPath(settingsPath)
    , m_endpoint(new winmsg::WindowEndpoint(ServerWindowClass, this)) {
    // The hooks route console calls to whichever window flumorasrv holds. Each hook checks it
    // first, so a call made after the window is gone does nothing.
    flumorasrv = this;
    consolehooks::RefreshGrids = [] {
        if (flumorasrv)
            flumorasrv->RefreshGrids();
    };
    consolehooks::SelectedComputer = []() -> tcomputer* {
        return flumorasrv ? flumorasrv->SelectedComputer() : nullptr;
    };
    consolehooks::CloseApplication = [](bool restart) {
        if (flumorasrv)
            flumorasrv->CloseApplication(restart);
    };
    RestartFlag = false;
    ClosingFlag = false;
    setObjectName(QStringLiteral("flumorasrv"));
    setWindowTitle(Tr("Lumora Server"));
    resize(800, 571);
    setMinimumSize(640, 480);

    // A second console started with ADMIN finds the name taken and simply
    // does not receive close requests.
    connect(m_endpoint, &winmsg::WindowEndpoint::messageReceived, this, &Tflumorasrv::WMQuitRequest);
    m_endpoint->Listen();

    // BuildForm must run first: FormCreate uses the widgets, timers and servers it creates.
    BuildForm();
    FormCreate();
}

Tflumorasrv::~Tflumorasrv() {
    FormDestroy();
    if (!m_closed) {
        // Freed without a closing path: stop the stations all the same.
        ClosingFlag = true;
        try {
            tcpserver->Deactivate();
        } catch (...) {
        }
        udp->Deactivate();
    }
    // Hooks and actions are released only by the window that registered them.
    if (flumorasrv == this) {
        flumorasrv = nullptr;
        consolehooks::RefreshGrids = nullptr;
        consolehooks::SelectedComputer = nullptr;
        consolehooks::CloseApplication = nullptr;
        ReleaseActions();
    }
}

void Tflumorasrv::BuildForm() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("central"));
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    panel1 = new QFrame(central);
    panel1->setObjectName(QStringLiteral("panel1"));
    panel1->setFixedHeight(48);
    panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* panel1Layout = new QHBoxLayout(panel1);
    panel1Layout->setContentsMargins(2, 2, 2, 2);
    panel1Layout->setSpacing(0);
    panel1Layout->addStretch();
    layout->addWidget(panel1);

    panel2 = new QFrame(central);
    panel2->setObjectName(QStringLiteral("panel2"));
    panel2->setFixedHeight(28);
    auto* panel2Layout = new QHBoxLayout(panel2);
    panel2Layout->setContentsMargins(2, 2, 2, 2);
    panel2Layout->setSpacing(2);
    sblanguage = new QToolButton(panel2);
    sblanguage->setObjectName(QStringLiteral("sblanguage"));
    sblanguage->setText(Tr("Language"));
    sblanguage->setAutoRaise(true);
    sblanguage->setFixedSize(120, 24);
    panel2Layout->addWidget(sblanguage);
    panel2Layout->addStretch();
    // The info boxes use the tooltip colours, bold text and a plain frame.
    const auto infoBox = [this](const char* name, int width) {
        auto* label = new QLabel(panel2);
        label->setObjectName(QLatin1String(name));
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setFixedWidth(width);
        label->setFrameStyle(QFrame::Box | QFrame::Plain);
        label->setAutoFillBackground(true);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        QPalette colours = label->palette();
        colours.setColor(QPalette::Window, colours.color(QPalette::ToolTipBase));
        colours.setColor(QPalette::WindowText, colours.color(QPalette::ToolTipText));
        label->setPalette(colours);
        return label;
    };
    stuser = infoBox("stuser", 120);
    stdate = infoBox("stdate", 80);
    // The date's width follows its text: no locale's date is cut off, and
    // the box is never narrower than its usual 80 pixels.
    stdate->setMinimumWidth(80);
    stdate->setMaximumWidth(QWIDGETSIZE_MAX);
    stdate->setSizePolicy(QSizePolicy::Minimum, stdate->sizePolicy().verticalPolicy());
    stdate->setContentsMargins(4, 0, 4, 0);
    // The clock is as wide as the widest time it shows (a 12-hour time
    // with its day period is wider than the usual 72 pixels).
    sttime = infoBox("sttime", 72);
    // A widest time of 80 pixels with a 1-pixel frame gives 80 + 2 + 8 = 90 pixels.
    sttime->setFixedWidth(std::max(72, WidestTimeWidth(sttime->font()) + 2 * sttime->frameWidth() + 8));
    panel2Layout->addWidget(stuser);
    panel2Layout->addWidget(stdate);
    panel2Layout->addWidget(sttime);
    layout->addWidget(panel2);

    panel3 = new QFrame(central);
    panel3->setObjectName(QStringLiteral("panel3"));
    panel3->setFixedHeight(1);
    panel3->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    layout->addWidget(panel3);

    lstorage = AlarmLabel(central, QStringLiteral("lstorage"));
    layout->addWidget(lstorage);
    lnameclash = AlarmLabel(central, QStringLiteral("lnameclash"));
    layout->addWidget(lnameclash);

    pagecontrol = new QTabWidget(central);
    pagecontrol->setObjectName(QStringLiteral("pagecontrol"));
    tscomputers = new QWidget(pagecontrol);
    tscomputers->setObjectName(QStringLiteral("tscomputers"));
    tsbills = new QWidget(pagecontrol);
    tsbills->setObjectName(QStringLiteral("tsbills"));
    pagecontrol->addTab(tscomputers, Tr("Computers"));
    pagecontrol->addTab(tsbills, Tr("Bills"));
    layout->addWidget(pagecontrol, 1);

    m_computers = new tgridmodel(tgridmodel::Computers, this);
    dgcomputers = new tdrawgrid(tscomputers);
    dgcomputers->setObjectName(QStringLiteral("dgcomputers"));
    dgcomputers->setModel(m_computers);
    auto* computersLayout = new QVBoxLayout(tscomputers);
    computersLayout->setContentsMargins(0, 0, 0, 0);
    computersLayout->addWidget(dgcomputers);
    // A hidden page keeps its old size until it is shown: the columns follow
    // the grid's own size, so they fit whichever page was shown first.
    dgcomputers->viewport()->installEventFilter(this);

    m_bills = new tgridmodel(tgridmodel::Bills, this);
    dgbills = new tdrawgrid(tsbills);
    dgbills->setObjectName(QStringLiteral("dgbills"));
    dgbills->setModel(m_bills);
    for (int i = 0; i < 3; ++i)
        dgbills->setColumnWidth(i, 160);
    auto* billsLayout = new QVBoxLayout(tsbills);
    billsLayout->setContentsMargins(0, 0, 0, 0);
    billsLayout->addWidget(dgbills);
    m_computers->SetFont(dgcomputers->font());
    m_bills->SetFont(dgbills->font());
    // Each grid starts on its first row.
    dgcomputers->SetRow(1);
    dgbills->SetRow(1);

    // The waiting panel floats over the computers grid until the first
    // station connects.
    pwait = new QFrame(tscomputers);
    pwait->setObjectName(QStringLiteral("pwait"));
    pwait->setFixedSize(280, 64);
    pwait->setFrameStyle(QFrame::Panel | QFrame::Raised);
    pwait->setAutoFillBackground(true);
    lwait = new QLabel(Tr("Waiting for client connection ..."), pwait);
    lwait->setObjectName(QStringLiteral("lwait"));
    QFont bold = lwait->font();
    bold.setBold(true);
    lwait->setFont(bold);
    lwait->setGeometry(56, 8, 216, 48);
    lwait->setWordWrap(true);
    pbwait = new QWidget(pwait);
    pbwait->setObjectName(QStringLiteral("pbwait"));
    pbwait->setGeometry(16, 16, 32, 32);
    // The animation frame is drawn by eventFilter when this widget paints.
    pbwait->installEventFilter(this);
    pwait->raise();

    setCentralWidget(central);

    statusbar = new QStatusBar(this);
    statusbar->setObjectName(QStringLiteral("statusbar"));
    statusbar->setSizeGripEnabled(false);
    setStatusBar(statusbar);

    pmlanguage = new QMenu(this);
    pmlanguage->setObjectName(QStringLiteral("pmlanguage"));
    English1 = pmlanguage->addAction(Tr("English"));
    English1->setObjectName(QStringLiteral("English1"));
    Czech1 = pmlanguage->addAction(Tr("Czech"));
    Czech1->setObjectName(QStringLiteral("Czech1"));
    connect(English1, &QAction::triggered, this, &Tflumorasrv::English1Click);
    connect(Czech1, &QAction::triggered, this, &Tflumorasrv::Czech1Click);

    timer2 = new QTimer(this);
    timer2->setObjectName(QStringLiteral("timer2"));
    timer2->setInterval(1000);
    connect(timer2, &QTimer::timeout, this, &Tflumorasrv::timer2Timer);
    twait = new QTimer(this);
    twait->setObjectName(QStringLiteral("twait"));
    twait->setInterval(120);
    connect(twait, &QTimer::timeout, this, &Tflumorasrv::twaitTimer);

    // The station server is given the cipher key read from the database key settings in the same
    // file.
    tcpserver = new tstationserver(ReadDatabaseKeySettings(m_settingsPath).cipherKey, this);
    tcpserver->setObjectName(QStringLiteral("tcpserver"));
    udp = new tudpserver(this);
    udp->setObjectName(QStringLiteral("udp"));
    // The session engine reaches the bill windows through these hooks.
    InstallBillHooks();
    sessionengine = new tsessionengine(this);
    sessionengine->setObjectName(QStringLiteral("sessionengine"));
    clockwatch = new platform::ClockWatch(this);
    clockwatch->setObjectName(QStringLiteral("clockwatch"));

    connect(dgcomputers, &tdrawgrid::KeyDown, this, &Tflumorasrv::dgcomputersKeyDown);
    connect(dgcomputers, &tdrawgrid::DblClick, this, &Tflumorasrv::dgcomputersDblClick);
    connect(dgbills, &tdrawgrid::KeyDown, this, &Tflumorasrv::dgbillsKeyDown);
    connect(dgbills, &tdrawgrid::DblClick, this, &Tflumorasrv::dgbillsDblClick);
    connect(dgcomputers, &tdrawgrid::RightPressed, this,
            [this](const QPoint&) { SelectGridCellUnderMouse(dgcomputers, true); });
    connect(dgcomputers, &tdrawgrid::RightReleased, this, [this](const QPoint& pos) {
        // The computer menu pops up only over a row that holds a computer, only when the cell
        // under the mouse could be selected, and only if a menu named pmcomputer exists.
        auto* menu = findChild<QMenu*>(QStringLiteral("pmcomputer"));
        if (menu && dgcomputers->Row() - 1 < ComputerList.Count() &&
            SelectGridCellUnderMouse(dgcomputers, true))
            menu->popup(pos);
    });

    // Slots on the registry's and the bills' notices run inside their code
    // and never raise.
    connect(&RegistryNotifier(), &tregistrynotifier::RegistryChanged, this,
            [this] { Guarded([this] { RefreshGrids(); }); });
    connect(&BillsNotifier(), &tbillsnotifier::BillsGridChanged, this,
            [this] { Guarded([this] { RefreshGrids(); }); });
    connect(&RegistryNotifier(), &tregistrynotifier::StorageChanged, this, &Tflumorasrv::UpdateStorageBanner);
    connect(tcpserver, &tstationserver::StationConnected, this, &Tflumorasrv::StationConnected);
    connect(tcpserver, &tstationserver::NameClashChanged, this, &Tflumorasrv::UpdateNameClashNotice);
    connect(clockwatch, &platform::ClockWatch::ClockChanged, this, &Tflumorasrv::SystemClockChanged);
    BuildActions();
}

void Tflumorasrv::FormCreate() {
    // The timers run whatever happens below.
    clockwatch->Start();
    sessionengine->Start();
    timer2->start();
    twait->start();
    try {
        // The port is read first and published as DefaultServerPort.
        m_port = ReadListenPort(m_settingsPath);
        DefaultServerPort = m_port;
        if (!::data)
            throw std::runtime_error("No data module");
        ::data->Connect();
        ::data->ReadServerConfig(ServerConfig);
        // The price scheme is cleared and then parsed from the configuration just read.
        ResetPriceScheme();
        ParsePriceScheme(ServerConfig.Price);
        PlaceWindow();

        LoadComputers();
        LoadCardTypes();
        LoadOpenBills();
        // The session dialog reads its discounts now that the database is connected.
        fcomputer->FormCreate();

        ilwait = WaitFrames(pwait->palette().color(QPalette::Window));
        FormResize();
        setWindowTitle(ProgramTitle());
        stuser->setText(GetUserNameText());
        // Shows the date and time at once instead of after the first second.
        timer2Timer();
        RefreshGrids();
        UpdateStatusBar();

        // The port is named: another program (another user's console) may
        // hold it.
        const auto portError = [this](const QString& reason) {
            return std::runtime_error(
                Tr("The port %1 cannot be used: %2").arg(m_port).arg(reason).toStdString());
        };
        // The listeners open last. A failure anywhere above skips them, so the console comes up
        // without serving and Serving() stays false.
        try {
            tcpserver->Activate(m_port);
        } catch (const std::exception& error) {
            throw portError(QString::fromUtf8(error.what()));
        }
        QString error;
        if (!udp->Activate(m_port, &error))
            throw portError(error);
    } catch (const std::exception& error) {
        // Said on the error output too: the program that started the
        // console learns why it does not serve.
        qWarning("%s", error.what());
        ShowException(error);
    } catch (...) {
        ShowException(std::runtime_error("Unknown error"));
    }
    // The frames are made even when a failure came before they were built, so the waiting panel
    // still animates.
    if (ilwait.isEmpty())
        ilwait = WaitFrames(pwait->palette().color(QPalette::Window));
    if (LastClockTick == 0)
        timer2Timer();
}

void Tflumorasrv::PlaceWindow() {
    // The page; a failure gives the first page.
    try {
        // ServerConfig is seeded with the current page and geometry before the stored window
        // configuration is read.
        ServerConfig.DefaultPage = pagecontrol->currentIndex();
        ServerConfig.WindowState = 0;
        ServerConfig.WindowTop = y();
        ServerConfig.WindowLeft = x();
        ServerConfig.WindowHeight = height();
        ServerConfig.WindowWidth = width();
        ::data->ReadWindowConfig(ServerConfig);
        // A stored page outside the tab range is handled like a failed read, and the first page
        // shows.
        if (ServerConfig.DefaultPage < 0 || ServerConfig.DefaultPage >= pagecontrol->count())
            throw std::out_of_range("page");
        pagecontrol->setCurrentIndex(ServerConfig.DefaultPage);
    } catch (...) {
        pagecontrol->setCurrentIndex(0);
    }
    // The placement; errors are ignored.
    try {
        int top = y();
        int left = x();
        // Only state 0 takes the stored position and size. States 1 and 2 keep the current
        // geometry and change the window state below.
        if (ServerConfig.WindowState == 0) {
            top = ServerConfig.WindowTop;
            left = ServerConfig.WindowLeft;
            resize(ServerConfig.WindowWidth, ServerConfig.WindowHeight);
        }
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->geometry();
            // A position too close to the screen's far edge is reset: on a screen 1080 pixels
            // high, a top of 1070 exceeds 1064 and becomes 0.
            if (top > area.height() - 16)
                top = 0;
            if (left > area.width() - 16)
                left = 0;
        }
        move(left, top);
        if (ServerConfig.WindowState == 1)
            setWindowState(Qt::WindowMinimized);
        else if (ServerConfig.WindowState == 2)
            setWindowState(Qt::WindowMaximized);
    } catch (...) {
    }
}

void Tflumorasrv::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // FormShow: the active page's grid takes the focus.
    if (pagecontrol->currentWidget() == tscomputers)
        dgcomputers->setFocus();
    else if (pagecontrol->currentWidget() == tsbills)
        dgbills->setFocus();
    // Columns are laid out again because the viewport now has its real size.
    FormResize();
}

void Tflumorasrv::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FormResize();
}

void Tflumorasrv::FormResize() {
    if (!dgcomputers)
        return;
    std::array<int, 9> widths = ComputerColumnWidths(dgcomputers->viewport()->width());
    // The login and logout columns never clip a time (a 12-hour one is
    // wider): what they lack, with the cell's margins, comes from the
    // computer's name.
    const int timeWidth = WidestTimeWidth(dgcomputers->font()) + 2 + 3;
    // If the grid gives a time column 90 pixels and the widest time needs 110, that column becomes
    // 110. The 20 pixels come from the name column, which never drops below 0.
    for (const size_t column : {size_t(2), size_t(3)}) {
        const int missing = timeWidth - widths[column];
        if (missing > 0) {
            widths[column] += missing;
            widths[0] = std::max(widths[0] - missing, 0);
        }
    }
    for (int i = 0; i < 9; ++i)
        dgcomputers->setColumnWidth(i, widths[size_t(i)]);
    // Keeps the waiting panel centred over the computers page.
    pwait->move((tscomputers->width() - pwait->width()) / 2, (tscomputers->height() - pwait->height()) / 2);
}

bool Tflumorasrv::eventFilter(QObject* watched, QEvent* event) {
    if (dgcomputers && watched == dgcomputers->viewport() && event->type() == QEvent::Resize)
        FormResize();
    // The paint event is consumed, so only the current frame is drawn. The frame number is the
    // absolute value of m_waitFrame, capped to the last frame.
    if (watched == pbwait && event->type() == QEvent::Paint) {
        if (!ilwait.isEmpty()) {
            QPainter painter(pbwait);
            const int frame = std::min<int>(std::abs(m_waitFrame), int(ilwait.size()) - 1);
            painter.drawPixmap(0, 0, ilwait.at(frame));
        }
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void Tflumorasrv::twaitTimer() {
    if (!pbwait->isVisible())
        return;
    // Runs a ping-pong cycle: with 8 frames, m_waitFrame counts 0 to 7, then jumps to -6 and
    // counts up again. Its absolute value therefore goes 7, 6, ..., 0, 1, ... and the dot sweeps
    // back and forth across the upper half of the ring.
    const int count = int(ilwait.size());
    if (count < 2)
        m_waitFrame = 0;
    else if (m_waitFrame < count - 1)
        ++m_waitFrame;
    else
        m_waitFrame = 2 - count;
    pbwait->update();
}

void Tflumorasrv::StationConnected() {
    // The first connection ends the animation for good; later connections change nothing.
    twait->stop();
    pwait->hide();
}

void Tflumorasrv::timer2Timer() {
    // A step of the clock (also one whose notice has not been handled yet)
    // or a change of the local time's offset since the last tick is
    // corrected before the new moment shows.
    const bool clockSet = clockwatch->TakeChange();
    Guarded([clockSet] { CorrectClockChange(clockSet); });
    LastClockTick = lumoraclock::Now();
    const QLocale locale;
    // The date uses the locale's short format; the time uses the long format without the zone.
    stdate->setText(locale.toString(lumoraclock::ToDateTime(LastClockTick).date(), QLocale::ShortFormat));
    sttime->setText(TimeText(LastClockTick));
}

void Tflumorasrv::SystemClockChanged() {
    // Corrects at once when the notice arrives instead of waiting for the next tick.
    Guarded([] { CorrectClockChange(true); });
    LastClockTick = lumoraclock::Now();
}

void Tflumorasrv::RefreshGrids() {
    // The row counts follow at once (and the current row stays in range);
    // the cells are compared and repainted a moment later, once however many
    // changes arrived meanwhile.
    const int computersRow = std::max(dgcomputers->Row(), 1);
    m_computers->TakeRowCount();
    // Re-selects only when the row has moved. If row 5 was current and the list shrinks to 3 rows,
    // SetRow(5) clamps to row 3.
    if (dgcomputers->Row() != std::min(computersRow, m_computers->rowCount()))
        dgcomputers->SetRow(computersRow);
    const int billsRow = std::max(dgbills->Row(), 1);
    m_bills->TakeRowCount();
    if (dgbills->Row() != std::min(billsRow, m_bills->rowCount()))
        dgbills->SetRow(billsRow);
    // Any number of calls within RepaintDelayMs share one queued repaint. The flag is cleared when
    // that repaint runs.
    if (!m_repaintQueued) {
        m_repaintQueued = true;
        QTimer::singleShot(RepaintDelayMs, this, &Tflumorasrv::RepaintChangedRows);
    }
}

void Tflumorasrv::UpdateStorageBanner() {
    // The banner shows only while UnsavedText has something to report.
    const QString text = UnsavedText();
    lstorage->setText(text);
    lstorage->setVisible(!text.isEmpty());
}

void Tflumorasrv::UpdateNameClashNotice() {
    const QString text = NameClashText();
    // Printed only when a new non-empty text appears, so repeated notices with the same text are
    // not printed again.
    if (!text.isEmpty() && text != lnameclash->text())
        std::fprintf(stderr, "%s\n", qUtf8Printable(text));
    lnameclash->setText(text);
    lnameclash->setVisible(!text.isEmpty());
}

void Tflumorasrv::RepaintChangedRows() {
    m_repaintQueued = false;
    for (tdrawgrid* grid : {dgcomputers, dgbills}) {
        auto* model = grid == dgcomputers ? m_computers : m_bills;
        // Changes are collected even for a hidden grid, so its announced keys stay current and old
        // changes are not reported later.
        const std::vector<int> rows = model->TakeChangedRows();
        if (!grid->isVisible())
            continue; // painted when it shows
        QWidget* viewport = grid->viewport();
        for (const int row : rows) {
            const int y = grid->rowViewportPosition(row);
            const int h = grid->rowHeight(row);
            // Only rows that reach into the visible viewport are updated, each across its full
            // width.
            if (y + h > 0 && y < viewport->height())
                viewport->update(0, y, viewport->width(), h);
        }
    }
}

void Tflumorasrv::SetStatusPanelCount(int count) {
    QList<QLabel*> panels = StatusPanels();
    // Panels are removed from the end so the remaining names stay numbered from 0 without gaps,
    // which StatusPanels relies on.
    while (panels.size() > count) {
        QLabel* last = panels.takeLast();
        statusbar->removeWidget(last);
        delete last;
    }
    while (panels.size() < count) {
        auto* panel = new QLabel(statusbar);
        panel->setObjectName(QStringLiteral("statuspanel%1").arg(panels.size()));
        panel->setTextFormat(Qt::PlainText);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        statusbar->addWidget(panel);
        panels << panel;
    }
}

QList<QLabel*> Tflumorasrv::StatusPanels() const {
    QList<QLabel*> panels;
    // Collects statuspanel0, statuspanel1 and so on, stopping at the first name that is missing.
    for (int i = 0;; ++i) {
        auto* panel =
            statusbar->findChild<QLabel*>(QStringLiteral("statuspanel%1").arg(i), Qt::FindDirectChildrenOnly);
        if (!panel)
            break;
        panels << panel;
    }
    return panels;
}

void Tflumorasrv::UpdateStatusBar() {
    QStringList texts;
    texts << ResFormat(rsFreeMinutes, {QString::number(ServerConfig.FreeMinutes)});
    texts << ResFormat(rsMinMinutes, {QString::number(ServerConfig.MinMinutes)});
    // Modes 2 and 3 show one panel per tariff row, such as ">60 min: price" or ">8h: price". An
    // unknown mode shows "?".
    switch (PriceMode) {
    case 1:
        texts << ResFormat(rsPricePerHour, {MoneyText(PricePerHour)});
        break;
    case 2:
        for (const ttariffrow& row : DurationTariff)
            texts << QLatin1Char('>') + QString::number(row.Start) + QStringLiteral(" min: ") +
                         MoneyText(row.Price);
        break;
    case 3:
        for (const ttariffrow& row : DayTimeTariff)
            texts << QLatin1Char('>') + QString::number(row.Start) + QStringLiteral("h: ") +
                         MoneyText(row.Price);
        break;
    case 4:
        texts << ResText(rsCustomPriceCalculation);
        break;
    default:
        texts << QStringLiteral("?");
        break;
    }
    SetStatusPanelCount(int(texts.size()));
    const QList<QLabel*> panels = StatusPanels();
    const QFontMetrics metrics(statusbar->font());
    for (int i = 0; i < panels.size(); ++i) {
        panels[i]->setText(texts[i]);
        // Each panel is exactly as wide as its text plus 8 pixels.
        panels[i]->setFixedWidth(metrics.horizontalAdvance(texts[i]) + 8);
    }
}

bool Tflumorasrv::HasSelectedComputer() const {
    // The blank row of an empty list (row 1 with no computers) does not count as a selection.
    const int r = dgcomputers->Row();
    return r >= 1 && r <= ComputerList.Count();
}

tcomputer* Tflumorasrv::SelectedComputer() const {
    return HasSelectedComputer() ? ComputerList.At(dgcomputers->Row() - 1) : nullptr;
}

void Tflumorasrv::TriggerAction(const char* name) {
    if (auto* action = findChild<QAction*>(QLatin1String(name)))
        action->trigger();
}

void Tflumorasrv::OpenSelectedComputer() {
    tcomputer* computer = SelectedComputer();
    if (!computer)
        return;
    // A computer ready for a login opens the login action. One that still has a bill opens the
    // bill action, or, if that action does not exist, the bill found for the computer. Otherwise
    // nothing happens.
    if (IsReadyForLogin(*computer)) {
        TriggerAction("alogin");
    } else if (computer->BillNo != 0) {
        if (findChild<QAction*>(QStringLiteral("abill")))
            TriggerAction("abill");
        else if (Tfbill* bill = FindBillByComputer(computer))
            ShowBill(bill);
    }
}

void Tflumorasrv::ShowComputerInfo() {
    const tcomputer* computer = SelectedComputer();
    if (!computer)
        return;
    // A computer with no peer thread shows "?.?.?.?" as its address.
    const QString address =
        computer->PeerThread ? computer->PeerThread->PeerAddress() : QStringLiteral("?.?.?.?");
    ShowInformation(ResFormat(rsComputerInfo, {computer->ComputerName, address, computer->MACAddress}));
}

void Tflumorasrv::ShowCurrentBill() {
    const int r = dgbills->Row();
    if (r >= 1 && r <= BillList.Count())
        ShowBill(BillList.At(r - 1));
}

void Tflumorasrv::dgcomputersKeyDown(QKeyEvent* event) {
    Guarded([&] {
        const int key = event->key();
        // Accepting the event claims the key, so tdrawgrid does not pass it on to the table's
        // navigation.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && HasSelectedComputer()) {
            event->accept();
            OpenSelectedComputer();
        } else if (key == Qt::Key_F11 && HasSelectedComputer()) {
            event->accept();
            ShowComputerInfo();
        }
    });
}

void Tflumorasrv::dgcomputersDblClick() {
    Guarded([this] {
        if (HasSelectedComputer())
            OpenSelectedComputer();
    });
}

void Tflumorasrv::dgbillsKeyDown(QKeyEvent* event) {
    Guarded([&] {
        const int key = event->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            event->accept();
            ShowCurrentBill();
        }
    });
}

void Tflumorasrv::dgbillsDblClick() {
    Guarded([this] {
        const int r = dgbills->Row();
        // Opens the bill only when the double click lands on a cell that SelectGridCellUnderMouse
        // can select.
        if (r >= 1 && r <= BillList.Count() && SelectGridCellUnderMouse(dgbills, false))
            ShowCurrentBill();
    });
}

// --- closing ---

bool Tflumorasrv::FormCloseQuery() {
    // A second question follows only when sessions are running. It lists each such computer's name
    // followed by CR LF.
    if (!Confirm(ResText(rsCloseServerQuestion)))
        return false;
    QString names;
    for (const tcomputer* computer : ComputerList)
        if (IsInSession(*computer))
            names += computer->ComputerName + QStringLiteral("\r\n");
    if (!names.isEmpty())
        return Confirm(ResFormat(rsCloseWithSessions, {names}));
    return true;
}

void Tflumorasrv::closeEvent(QCloseEvent* event) {
    // A close that CloseApplication or FormClose has already started passes without any questions.
    if (m_closing || m_closed) {
        event->accept();
        return;
    }
    bool close = false;
    Guarded([&] { close = FormCloseQuery(); });
    if (!close) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
    // Ends the main loop even though bill windows only hide when they close.
    LeaveEventLoop();
}

bool Tflumorasrv::Serving() const {
    return tcpserver->IsActive();
}

void Tflumorasrv::CloseApplication(bool restart) {
    // Set first, so the restart wish holds whatever the closing steps below do.
    RestartFlag = restart;
    m_closing = true;
    FormClose();
    // A box still open (such as a start-up error) must not hold the program.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget != this && widget->isModal() && widget->isVisible())
            widget->close();
    LeaveEventLoop();
}

void Tflumorasrv::CloseUnattended() {
    // Unattended closing sends its error reports to the error output and the system log instead of
    // message boxes.
    m_unattended = true;
    CloseApplication(false);
}

void Tflumorasrv::ReportAtClose(const QString& text) {
    if (!m_unattended) {
        ShowError(text);
        return;
    }
    std::fprintf(stderr, "%s\n", qUtf8Printable(text));
    ::syslog(LOG_ERR, "%s", qUtf8Printable(text));
}

void Tflumorasrv::LeaveEventLoop() {
    // exit, not quit: quit first asks every window to close and gives up
    // when one refuses, and a bill window refuses (it only hides). exit ends
    // the main loop and every nested one (an open box or dialog) at once.
    // Only the program's loop is left (RunEventLoop): before it runs (a close
    // during the start-up) the program block sees IsClosed() and runs none,
    // and an exit then would make every later loop end at once.
    if (m_runningLoop)
        QCoreApplication::exit(0);
}

int Tflumorasrv::RunEventLoop() {
    // The flag is true only while exec runs, which is what LeaveEventLoop checks.
    m_runningLoop = true;
    const int result = QCoreApplication::exec();
    m_runningLoop = false;
    return result;
}

void Tflumorasrv::FormClose() {
    // Runs only once; later calls, such as from closeEvent after CloseApplication, return at once.
    if (m_closed)
        return;
    m_closed = true;
    // ClosingFlag is raised before the listeners stop. Errors from stopping the TCP server are
    // swallowed.
    ClosingFlag = true;
    try {
        tcpserver->Deactivate();
    } catch (...) {
    }
    udp->Deactivate();
    // Without a connected database nothing is saved.
    if (!::data || !::data->Connected())
        return;
    try {
        SaveAllComputers();
    } catch (const std::exception& error) {
        // What is not stored now stays unstored: the console ends.
        const QString unsaved = UnsavedText(false);
        if (unsaved.isEmpty()) {
            ReportAtClose(ExceptionText(error));
            return;
        }
        const QString text =
            Tr("The console ends without having stored everything.") + QLatin1Char('\n') + unsaved;
        // When attended, the text also goes to the error output besides the message box.
        // Unattended, ReportAtClose prints it itself, so it appears there once either way.
        if (!m_unattended)
            std::fprintf(stderr, "%s\n", qUtf8Printable(text));
        ReportAtClose(text);
    }
}

void Tflumorasrv::FormDestroy() {
    if (m_destroyed)
        return;
    m_destroyed = true;
    if (!::data || !::data->Connected())
        return;
    try {
        // Bills are deleted from the end of the list.
        for (int i = BillList.Count() - 1; i >= 0; --i)
            delete BillList.At(i);
        ServerConfig.DefaultPage = pagecontrol->currentIndex();
        const Qt::WindowStates state = windowState();
        // Minimized is stored as 1, maximized as 2 and a normal window as 0.
        ServerConfig.WindowState = state.testFlag(Qt::WindowMinimized)   ? 1
                                   : state.testFlag(Qt::WindowMaximized) ? 2
                                                                         : 0;
        const bool normal = ServerConfig.WindowState == 0;
        // Geometry is recorded only for a normal window, so a minimized or maximized close leaves
        // the stored normal placement as it was.
        if (normal) {
            ServerConfig.WindowTop = y();
            ServerConfig.WindowLeft = x();
            ServerConfig.WindowHeight = height();
            ServerConfig.WindowWidth = width();
        }
        StoreReviewSettings(ServerConfig);
        ::data->WriteCloseConfig(ServerConfig, normal);
    } catch (const std::exception& error) {
        ReportAtClose(ExceptionText(error));
    } catch (...) {
        ReportAtClose(ExceptionText(std::runtime_error("Unknown error")));
    }
}

void Tflumorasrv::WMQuitRequest(uint32_t msg, int32_t wparam, int32_t lparam) {
    // Only a quit-request message whose parameters pass CloseRequestValid closes the console,
    // without a restart and without the closing questions.
    if (msg == WM_QUITREQUEST && CloseRequestValid(wparam, lparam))
        CloseApplication(false);
}

void Tflumorasrv::SwitchLanguage(uint32_t lcid) {
    Guarded([&] {
        // The language is stored for the current user, and the console then restarts so it takes
        // effect.
        SetOwnLanguage(lcid, registry::Root::CurrentUser);
        CloseApplication(true);
    });
}

void Tflumorasrv::English1Click() {
    SwitchLanguage(LCID_ENGLISH_UK);
}

void Tflumorasrv::Czech1Click() {
    SwitchLanguage(LCID_CZECH);
}
