// The system's printer as the window layer offers it: its resolution and page size in printer
// pixels, and print jobs of plain lines of text inside a page rectangle. Tests (or a user without a
// printer) may send jobs to a PDF file instead.
#pragma once

#include <memory>
#include <string>
#include <vector>

class QPrinter;

class UiPrinter {
public:
    static UiPrinter& Default();
    ~UiPrinter();

    int PixelsPerInchX();
    int PixelsPerInchY();
    // The printable page in printer pixels.
    int PageWidth();
    int PageHeight();

    // Prints the lines as one job inside the rectangle (printer pixels, from the printable page's
    // corner), over as many pages as needed. Returns an empty text on success, else the reason.
    std::string PrintLines(const std::vector<std::string>& lines, const std::string& jobName,
                           int left, int top, int right, int bottom);

    // Jobs go to this PDF file instead of the system's printer; empty for the system's printer.
    void SetOutputFile(const std::string& path);
    // The last job handed to the printer: its name, its lines and its page rectangle.
    const std::string& LastJobName() const { return m_lastJobName; }
    const std::vector<std::string>& LastJobLines() const { return m_lastJobLines; }
    const std::vector<int>& LastJobRect() const
    {
        return m_lastJobRect;
    }  // left, top, right, bottom

private:
    UiPrinter();
    QPrinter& Printer();
    std::unique_ptr<QPrinter> m_printer;
    std::string m_outputFile;
    std::string m_lastJobName;
    std::vector<std::string> m_lastJobLines;
    std::vector<int> m_lastJobRect;
};
