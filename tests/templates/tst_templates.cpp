// The spreadsheet templates beside the programs: each one opens in the office, and the cells
// and formats the programs rely on are in place. The office turns every template back into
// flat ODS, which is read here.
#include <QtTest>

#include <QHash>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <memory>
#include <optional>

namespace {

// Names without extension: initTestCase() adds .xls to find the template and .fods to find its
// conversion, and keys the sheets by the bare name. billForm() looks its template up by the
// literal name, so the two must agree.
const QStringList billTemplates = {"P_fiscal_printer"};
const QStringList exportTemplates = {"R_realizacia", "R_migeba", "R_sawyobi", "R_konsignacia",
                                     "R_washlilebi"};

// What one cell style sets itself. An empty text or optional means the style leaves the property
// open and its parent decides. The flags are optional because a style that sets false must
// override a parent that sets true, which a plain bool could not tell from not being set.
struct CellStyle {
    QString parent;
    std::optional<bool> bold;
    QString background;
    QString font;
    QString fontSize;
    std::optional<bool> wrap;
    std::optional<bool> shrink;
    QString dataStyle;
};

// A number format: its decimals at most and at least.
struct NumberStyle {
    // The -1 stays when no number format was found, and matches no real count of decimals, so a
    // comparison with an expected count fails.
    int decimals = -1;
    int minDecimals = -1;
};

// The first worksheet of a workbook as the office wrote it in flat ODS: texts, numbers and
// styles of the first rows and columns, the column widths and the print range.
struct Sheet {
    // These bound what is kept; readSheet() drops cells beyond them.
    static constexpr int columns = 26; // A to Z
    static constexpr int rows = 40;

    // Cell styles by name. A cell refers to its style by that name, and a style to its parent and
    // to its entry in numberStyles.
    QHash<QString, CellStyle> styles;
    QHash<QString, NumberStyle> numberStyles;
    QHash<QString, double> columnWidthMm; // column style -> width
    QString printRanges;
    QString text[rows][columns];
    // The stored number as the file writes it, empty for a cell without one; text holds what the
    // cell shows.
    QString value[rows][columns];
    // Style names, settled by readSheet() once all rows are read, so that no entry within the
    // bounds stays empty.
    QString style[rows][columns];
    QString columnStyle[columns];
    // The look that cells of the column fall back on, while columnStyle leads to the width.
    QString columnCellStyle[columns];
    bool hidden[columns] = {};

    static std::pair<int, int> at(const QString& cell) {
        // Row and column counted from 0: "C5" gives {4, 2}. The column must be one capital letter
        // and the row 1 to 40, because the callers index the arrays without checking.
        return {cell.mid(1).toInt() - 1, cell.at(0).unicode() - 'A'};
    }
    QString textOf(const QString& cell) const {
        auto [r, c] = at(cell);
        return text[r][c];
    }
    QString valueOf(const QString& cell) const {
        auto [r, c] = at(cell);
        return value[r][c];
    }
    // A property of a cell's style, inherited from the parent styles when the style leaves it
    // open.
    template <typename Get> auto inherited(const QString& cell, Get get) const {
        auto [r, c] = at(cell);
        QString name = style[r][c];
        // Climbs from the cell's style to its ancestors until get() returns a filled optional. The
        // search ends at a name without an entry, and after ten steps at the latest, so styles
        // that name each other as parent cannot hang it.
        for (int depth = 0; depth < 10 && styles.contains(name); ++depth) {
            const CellStyle& s = styles[name];
            // Tests whether a value is there, not what it is: a style that sets bold to false ends
            // the search with false.
            if (auto found = get(s))
                return found;
            name = s.parent;
        }
        // Nothing set it: an empty optional of the type get() returns.
        return decltype(get(CellStyle{})){};
    }
    bool bold(const QString& cell) const {
        return inherited(cell, [](const CellStyle& s) { return s.bold; }).value_or(false);
    }
    QString background(const QString& cell) const {
        // "transparent" counts as left open, so the search goes on to the parent; an empty result
        // means that no colour was found on the way up.
        auto found = inherited(cell, [](const CellStyle& s) {
            return s.background.isEmpty() || s.background == "transparent"
                       ? std::optional<QString>{}
                       : std::optional<QString>{s.background};
        });
        return found.value_or(QString());
    }
    // For the members that are optional themselves; textProperty() serves the plain texts, where
    // empty stands for not set.
    template <typename T> std::optional<T> property(const QString& cell,
                                                    std::optional<T> CellStyle::*member) const {
        return inherited(cell, [member](const CellStyle& s) { return s.*member; });
    }
    QString textProperty(const QString& cell, QString CellStyle::*member) const {
        return inherited(cell,
                         [member](const CellStyle& s) {
                             return (s.*member).isEmpty() ? std::optional<QString>{}
                                                          : std::optional<QString>{s.*member};
                         })
            .value_or(QString());
    }
    QString font(const QString& cell) const {
        return inherited(cell,
                         [](const CellStyle& s) {
                             return s.font.isEmpty() ? std::optional<QString>{}
                                                     : std::optional<QString>{s.font};
                         })
            .value_or(QString());
    }
    double widthMm(QChar column) const {
        // Gives -1 when the column's style has no recorded width, the same value toMm() gives for
        // a length it cannot read.
        return columnWidthMm.value(columnStyle[column.unicode() - 'A'], -1);
    }
};

double toMm(const QString& length) {
    static const QList<std::pair<QString, double>> units = {
        {"mm", 1}, {"cm", 10}, {"in", 25.4}, {"pt", 25.4 / 72}};
    // The unit is cut off and the rest scaled: "0.5in" gives 12.7 and "72pt" gives 25.4. A missing
    // attribute arrives as an empty text, matches no unit and gives -1.
    for (const auto& [unit, factor] : units)
        if (length.endsWith(unit))
            return length.chopped(unit.size()).toDouble() * factor;
    return -1;
}

QString attribute(const QXmlStreamReader& xml, const char* name) {
    // Matches the name with its prefix as written in the file. An absent attribute gives an empty
    // text, which the callers take as not set.
    return xml.attributes().value(QLatin1String(name)).toString();
}

int repeated(const QXmlStreamReader& xml, const char* name) {
    // Without the attribute the conversion gives 0, which means the element stands for itself
    // alone.
    const int n = xml.attributes().value(QLatin1String(name)).toInt();
    return n > 0 ? n : 1;
}

// Reads the text paragraphs of the cell the reader stands on, up to its end.
QString cellText(QXmlStreamReader& xml) {
    QStringList paragraphs;
    // Goes through the direct children only and must consume each one whole. A comment on the cell
    // is such a child and is skipped, so its paragraphs do not mix with the cell's. The reader
    // ends on the cell's end tag, where the row loop in readSheet() carries on.
    while (xml.readNextStartElement()) {
        if (xml.qualifiedName() == u"text:p")
            paragraphs << xml.readElementText(QXmlStreamReader::IncludeChildElements);
        else
            xml.skipCurrentElement();
    }
    return paragraphs.join('\n');
}

bool readSheet(const QString& path, Sheet& sheet, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    QXmlStreamReader xml(&file);
    // The elements that hold properties do not name their style. They follow its start tag, so the
    // last name seen tells where they belong.
    QString currentStyle;
    int tables = 0;
    int row = 0;
    int column = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) {
            if (xml.isEndElement() && xml.qualifiedName() == u"table:table")
                break; // the first worksheet is all that counts
            continue;
        }
        const auto name = xml.qualifiedName();
        if (name == u"style:style") {
            currentStyle = attribute(xml, "style:name");
            // Style names are unique only within a family. Just the cell styles get an entry, and
            // the contains() checks below pass over properties of a style without one.
            if (attribute(xml, "style:family") == "table-cell") {
                CellStyle& s = sheet.styles[currentStyle];
                s.parent = attribute(xml, "style:parent-style-name");
                s.dataStyle = attribute(xml, "style:data-style-name");
            }
        } else if (name == u"number:number-style") {
            currentStyle = attribute(xml, "style:name");
            // The subscript alone creates the entry, which the next branch requires before it
            // fills in the decimals.
            sheet.numberStyles[currentStyle];
        } else if (name == u"number:number" && sheet.numberStyles.contains(currentStyle)) {
            NumberStyle& n = sheet.numberStyles[currentStyle];
            n.decimals = attribute(xml, "number:decimal-places").toInt();
            const QString least = attribute(xml, "number:min-decimal-places");
            // Without a minimum the decimals are fixed: 2 places means at least 2 as well. A
            // format such as 0.### has 3 places and a minimum of 0.
            n.minDecimals = least.isEmpty() ? n.decimals : least.toInt();
        } else if (name == u"style:text-properties" && sheet.styles.contains(currentStyle)) {
            CellStyle& s = sheet.styles[currentStyle];
            const QString weight = attribute(xml, "fo:font-weight");
            // The weight may be a word or a number: "700" is bold, while "normal" converts to 0
            // and is recorded as not bold, which overrides a bold parent.
            if (!weight.isEmpty())
                s.bold = weight == "bold" || weight.toInt() >= 600;
            if (const QString font = attribute(xml, "style:font-name"); !font.isEmpty())
                s.font = font;
            if (const QString size = attribute(xml, "fo:font-size"); !size.isEmpty())
                s.fontSize = size;
        } else if (name == u"style:table-cell-properties" && sheet.styles.contains(currentStyle)) {
            CellStyle& s = sheet.styles[currentStyle];
            s.background = attribute(xml, "fo:background-color");
            if (const QString wrap = attribute(xml, "fo:wrap-option"); !wrap.isEmpty())
                s.wrap = wrap == "wrap";
            if (const QString shrink = attribute(xml, "style:shrink-to-fit"); !shrink.isEmpty())
                s.shrink = shrink == "true";
        } else if (name == u"style:table-column-properties") {
            sheet.columnWidthMm[currentStyle] = toMm(attribute(xml, "style:column-width"));
        } else if (name == u"table:table") {
            ++tables;
            sheet.printRanges = attribute(xml, "table:print-ranges");
        } else if (name == u"table:table-column" && tables == 1) {
            const int n = repeated(xml, "table:number-columns-repeated");
            // One element can describe a run of equal columns. The position carries over from
            // element to element, and the bound cuts off a last run that reaches to the sheet's
            // edge.
            for (int i = 0; i < n && column < Sheet::columns; ++i, ++column) {
                sheet.columnStyle[column] = attribute(xml, "table:style-name");
                sheet.hidden[column] = attribute(xml, "table:visibility") == "collapse";
                sheet.columnCellStyle[column] = attribute(xml, "table:default-cell-style-name");
            }
        } else if (name == u"table:table-row" && tables == 1) {
            const int rowsRepeated = repeated(xml, "table:number-rows-repeated");
            const QString rowStyle = attribute(xml, "table:default-cell-style-name");
            // The counter served the column definitions, which come before the rows, and now
            // starts again at A for each row.
            column = 0;
            while (xml.readNextStartElement()) {
                // A cell hidden under a merged one still takes up its place. If A1 spans three
                // columns, two covered cells follow it and the next cell is D1; skipping them
                // would shift it to B1.
                const bool covered = xml.qualifiedName() == u"table:covered-table-cell";
                if (!covered && xml.qualifiedName() != u"table:table-cell") {
                    xml.skipCurrentElement();
                    continue;
                }
                // The attributes must be read before cellText(), which moves the reader on to the
                // end of the cell.
                const int n = repeated(xml, "table:number-columns-repeated");
                const QString cellStyle = attribute(xml, "table:style-name");
                const QString number = attribute(xml, "office:value");
                const QString text = cellText(xml);
                for (int i = 0; i < n && column < Sheet::columns; ++i, ++column) {
                    // Fills the whole block the element stands for: 2 columns in a row repeated 3
                    // times make 6 cells. Long empty runs at the end of a sheet stop at the
                    // bounds.
                    for (int r = row; r < row + rowsRepeated && r < Sheet::rows; ++r) {
                        sheet.text[r][column] = text;
                        sheet.value[r][column] = number;
                        sheet.style[r][column] = cellStyle;
                        // The cell's own style wins, then the row's default; the column's default
                        // comes in only after all rows are read.
                        if (sheet.style[r][column].isEmpty())
                            sheet.style[r][column] = rowStyle;
                    }
                }
            }
            row += rowsRepeated;
        }
    }
    // Leaving the loop at the end of the first table sets no error, so this catches a file that
    // broke off or was malformed before that point.
    if (xml.hasError()) {
        error = xml.errorString();
        return false;
    }
    // Cells the rows left out, or left without a style, take their column's style.
    for (int r = 0; r < Sheet::rows; ++r)
        for (int c = 0; c < Sheet::columns; ++c) {
            if (sheet.style[r][c].isEmpty())
                sheet.style[r][c] = sheet.columnCellStyle[c];
            // The office's base cell style, for cells where neither row nor column names one.
            if (sheet.style[r][c].isEmpty())
                sheet.style[r][c] = "Default";
        }
    return true;
}

} // namespace

// Converts and reads all templates once in initTestCase(); the tests after it only look at the
// sheets it stored. When a check there fails, Qt Test runs none of them, so they can use a stored
// sheet without testing for null.
class TemplatesTest : public QObject {
    Q_OBJECT

    QTemporaryDir work;
    QHash<QString, std::shared_ptr<Sheet>> sheets;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(work.isValid());
        const QDir programs(QStringLiteral(VELMORA_PROGRAM_DIR));
        QStringList files;
        for (const QString& name : billTemplates + exportTemplates) {
            const QString path = programs.filePath(name + ".xls");
            // Checked before the office starts, so that a missing template is reported by its
            // path.
            QVERIFY2(QFileInfo(path).isFile(), qPrintable(path + " is missing"));
            files << path;
        }

        // One office, with a profile of its own, opens every template and saves it as flat ODS.
        const QString out = work.filePath("out");
        QProcess office;
        office.setProcessChannelMode(QProcess::MergedChannels);
        // The separate profile keeps the command from being handed to an office already running
        // under the user's profile. It has to be given as a file URL, hence the conversion from a
        // path.
        office.start(QStringLiteral(VELMORA_SOFFICE),
                     QStringList{"-env:UserInstallation=" +
                                     QUrl::fromLocalFile(work.filePath("profile")).toString(),
                                 "--headless", "--invisible", "--nologo", "--norestore",
                                 "--convert-to", "fods", "--outdir", out} +
                         files);
        // Waits without a time limit; false here means above all that the office could not be
        // started.
        QVERIFY2(office.waitForFinished(-1), qPrintable(office.errorString()));
        const QByteArray log = office.readAll();
        QVERIFY2(office.exitStatus() == QProcess::NormalExit && office.exitCode() == 0,
                 log.constData());

        for (const QString& name : billTemplates + exportTemplates) {
            auto sheet = std::make_shared<Sheet>();
            QString error;
            const QString path = QDir(out).filePath(name + ".fods");
            // Reading is also the check that the conversion took place: if the office exits with 0
            // but wrote no file for a template, opening it fails here, and the message carries the
            // office's log.
            QVERIFY2(readSheet(path, *sheet, error),
                     qPrintable(name + ".xls did not open: " + error + "\n" + log));
            sheets[name] = sheet;
        }
    }

    void billForm() {
        const Sheet& sheet = *sheets.value("P_fiscal_printer");
        // A cell without a number would convert to 0 and fail.
        QCOMPARE(sheet.valueOf("A2").toDouble(), 1.0);
        QCOMPARE(sheet.textOf("C3"), QString("ოფიციანტი:"));
        QCOMPARE(sheet.textOf("D3"), QString());
        const QStringList titles = {"№", "დასახელება", "რაოდ.", "ფასი", "თანხა"};
        // Title 0 belongs to B5 and title 4 to F5.
        for (int i = 0; i < titles.size(); ++i)
            QCOMPARE(sheet.textOf(QChar('B' + i) + QString("5")), titles[i]);
        for (const QString cell : {"B6", "C6", "F6", "C9", "E9", "J6"})
            QVERIFY2(sheet.textOf(cell).isEmpty(), qPrintable(cell + " is not free"));
        QVERIFY(sheet.font("C6").contains("DejaVu"));

        // The bill: columns B to F on the 72 mm a receipt printer prints; A (the divisor) and
        // J (the converted prices) are not printed, nor anything right of F.
        double width = 0;
        for (QChar c : QString("BCDEF")) {
            // An unknown width is -1 and would make the sum smaller, so each width is checked
            // before it is added.
            QVERIFY(sheet.widthMm(c) > 0);
            width += sheet.widthMm(c);
        }
        // With widths kept to about 0.1 mm, five columns can come out up to 0.5 mm over 72.
        QVERIFY2(width <= 72.5, qPrintable(QString::number(width)));
        // Wide enough for a quantity such as 12.125 and the title "რაოდ." at full size, and for
        // a dish name's long words (the .xls keeps widths to about 0.1 mm).
        QVERIFY2(sheet.widthMm('D') >= 11.9, qPrintable(QString::number(sheet.widthMm('D'))));
        QVERIFY2(sheet.widthMm('C') >= 21.9, qPrintable(QString::number(sheet.widthMm('C'))));

        // The titles in one size, none shrunk to fit its column.
        for (QChar c : QString("BCDEF")) {
            const QString title = c + QString("5");
            QCOMPARE(sheet.textProperty(title, &CellStyle::fontSize), sheet.textProperty("B5", &CellStyle::fontSize));
            QVERIFY2(!sheet.property(title, &CellStyle::shrink).value_or(false), qPrintable(title));
        }
        // The line rows as the .xls keeps them, cell by cell: names wrap in C; a quantity in D
        // shows up to three decimals without trailing zeros and shrinks rather than round.
        for (const int row : {6, 7, Sheet::rows}) {
            const QString name = "C" + QString::number(row);
            const QString quantity = "D" + QString::number(row);
            QVERIFY2(sheet.property(name, &CellStyle::wrap).value_or(false), qPrintable(name));
            QVERIFY2(sheet.property(quantity, &CellStyle::shrink).value_or(false),
                     qPrintable(quantity));
            // Takes two steps: the quantity cell's style names a data style, and that name leads
            // to the decimals. If either is missing the format keeps its -1 values and the
            // comparisons below fail.
            const NumberStyle format =
                sheet.numberStyles.value(sheet.textProperty(quantity, &CellStyle::dataStyle));
            QCOMPARE(format.decimals, 3);
            QCOMPARE(format.minDecimals, 0);
        }
        QVERIFY(sheet.hidden[0]);
        QVERIFY(sheet.hidden['J' - 'A']);
        // Accepts a single range from A1 to column F with a row number of at least five digits:
        // "Sheet1.A1:Sheet1.F65536" matches, "Sheet1.A1:Sheet1.F200" does not. A second range
        // would follow after a space, which the pattern does not allow.
        static const QRegularExpression wholeColumnsAtoF(R"(^\S+\.A1:\S+\.F\d{5,}$)");
        QVERIFY2(wholeColumnsAtoF.match(sheet.printRanges).hasMatch(),
                 qPrintable(sheet.printRanges));
    }

    void exportTemplate_data() {
        // The column name and type must agree with the QFETCH in exportTemplate(), which runs once
        // for each row added here.
        QTest::addColumn<QString>("name");
        for (const QString& name : exportTemplates)
            QTest::newRow(qPrintable(name)) << name;
    }
    void exportTemplate() {
        QFETCH(QString, name);
        const Sheet& sheet = *sheets.value(name);
        // The title row is a coloured band in a large bold font, the column titles of row 3
        // bold; the program fills the texts.
        for (QChar c : QString("ABCDEFGHIJ")) {
            const QString title = c + QString("1");
            // Both checks follow the parent styles, so the band may be set in the cell's style or
            // in one it inherits from.
            QVERIFY2(!sheet.background(title).isEmpty(), qPrintable(title));
            QVERIFY2(sheet.bold(title), qPrintable(title));
        }
        for (QChar c : QString("BCDEFGHIJ")) {
            const QString columnTitle = c + QString("3");
            QVERIFY2(sheet.bold(columnTitle), qPrintable(columnTitle));
            // The row below must not be bold, which shows that the weight belongs to the titles
            // and not to the whole column.
            QVERIFY2(!sheet.bold(c + QString("4")), qPrintable(c + QString("4")));
        }
        for (const QString cell : {"A1", "B3", "J3", "B4"})
            QVERIFY2(sheet.textOf(cell).isEmpty(), qPrintable(cell + " is not free"));
        QVERIFY(sheet.font("B4").contains("DejaVu"));
    }
};

// No window system is needed: the office runs as a process of its own, and this program only reads
// the files it wrote.
QTEST_GUILESS_MAIN(TemplatesTest)
#include "tst_templates.moc"
