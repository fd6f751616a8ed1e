/*
 * Lays lines of text out as one document and paints it page by page through Qt, onto the system's
 * printer or into a PDF file. The QPrinter is made on first use and then kept, so the size
 * queries, the choice of output and the print jobs share its settings.
 */
#include "platform/qt/UiPrinter.h"

#include "platform/qt/UiApplication.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextDocument>

UiPrinter& UiPrinter::Default()
{
    static UiPrinter printer;
    return printer;
}

UiPrinter::UiPrinter() = default;
UiPrinter::~UiPrinter() = default;

QPrinter& UiPrinter::Printer()
{
    // Qt needs an application object before a QPrinter is constructed, hence the order of these
    // two steps.
    if (!m_printer) {
        UiApplication::Ensure();
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    }
    return *m_printer;
}

void UiPrinter::SetOutputFile(const std::string& path)
{
    m_outputFile = path;
    QPrinter& printer = Printer();
    if (path.empty()) {
        printer.setOutputFormat(QPrinter::NativeFormat);
        printer.setOutputFileName(QString());
    } else {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromLocal8Bit(path.c_str()));
    }
}

int UiPrinter::PixelsPerInchX()
{
    return Printer().logicalDpiX();
}
int UiPrinter::PixelsPerInchY()
{
    return Printer().logicalDpiY();
}
int UiPrinter::PageWidth()
{
    return Printer().width();
}
int UiPrinter::PageHeight()
{
    return Printer().height();
}

std::string UiPrinter::PrintLines(const std::vector<std::string>& lines, const std::string& jobName,
                                  int left, int top, int right, int bottom)
{
    QPrinter& printer = Printer();
    // With an output file set, no installed printer is needed.
    if (m_outputFile.empty() && QPrinterInfo::defaultPrinter().isNull())
        return "No printer is installed.";
    if (right <= left || bottom <= top)
        return "The page is too small to print on.";
    // Recorded before painting starts, so a job that fails further down still counts as the last
    // one; the two refusals above leave the earlier job in place.
    m_lastJobName = jobName;
    m_lastJobLines = lines;
    m_lastJobRect = {left, top, right, bottom};
    printer.setDocName(QString::fromLocal8Bit(jobName.c_str()));

    QString text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i)
            text += QLatin1Char('\n');
        text += QString::fromLocal8Bit(lines[i].c_str());
    }
    QTextDocument document;
    document.documentLayout()->setPaintDevice(&printer);
    document.setPlainText(text);
    // The rectangle is the page size of the layout: 200, 100, 1200, 1600 gives pages of 1000 by
    // 1500 printer pixels.
    const QSizeF pageSize(right - left, bottom - top);
    document.setPageSize(pageSize);

    QPainter painter;
    if (!painter.begin(&printer))
        return "The printer could not start the print job.";
    const int pages = document.pageCount();
    for (int page = 0; page < pages; ++page) {
        // The painter has already opened the first page, so a new one is requested from the second
        // on.
        if (page && !printer.newPage()) {
            painter.end();
            return "The printer could not start a new page.";
        }
        painter.save();
        // The document's pages lie one below another. With top 100 and height 1500, page index 2
        // shifts by 100 - 3000 = -2900, which brings document position 3000 to 100 on the paper.
        painter.translate(left, top - page * pageSize.height());
        document.drawContents(&painter, QRectF(QPointF(0, page * pageSize.height()), pageSize));
        painter.restore();
    }
    if (!painter.end())
        return "The print job could not be finished.";
    return std::string();
}
