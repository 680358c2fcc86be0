// Prices sessions in each price mode many times and prints the time per call.
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computer.h"
#include "server/core/u_price.h"

#include <QCoreApplication>
#include <QDateTime>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

volatile money sink = 0;

void Run(const char* name, tcomputer& computer, int iterations) {
    money sum = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i) {
        // Move the end of the session by a minute each time so that every
        // call prices a different span.
        computer.CurrentT = lumoraclock::FromMs(lumoraclock::ToMs(computer.Login) + (30 + i % 600) * 60000LL);
        sum += SessionPrice(computer);
    }
    const auto end = std::chrono::steady_clock::now();
    sink = sum;
    const double ns = std::chrono::duration<double, std::nano>(end - begin).count() / iterations;
    std::printf("%-40s %10.1f ns per call\n", name, ns);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int iterations = argc > 1 ? std::atoi(argv[1]) : 1000000;

    tcomputer computer(QStringLiteral("PC1"));
    computer.Login = lumoraclock::FromDateTime(QDateTime(QDate(2024, 3, 15), QTime(19, 30)));
    computer.Discount.Rate = 10 * MoneyOne;

    ResetPriceScheme();
    for (int i = 0; i < 10000; ++i) // warm-up
        sink = SessionPrice(computer);
    Run("one price per hour", computer, iterations);

    ServerConfig.FreeMinutes = 5;
    ServerConfig.MultipleMinutes = 5;
    computer.Cards.push_back(tcard{1, QString(), 60, 10, 0, 0});
    computer.Cards.push_back(tcard{2, QString(), 60, 20, 0, 0});
    Run("one price per hour, free and two cards", computer, iterations);
    computer.Cards.clear();

    ParsePriceScheme(QStringLiteral("2\r\n60\r\n0\\60\r\n60\\45\r\n120\\30\r\n240\\20\r\n"));
    Run("price by elapsed time, 4 rows", computer, iterations);

    ParsePriceScheme(
        QStringLiteral("3\r\n60\r\n0\\20\r\n6\\30\r\n8\\60\r\n12\\80\r\n18\\100\r\n20\\120\r\n"));
    Run("price by time of day, 6 rows", computer, iterations);

    // A session of a week by time of day: the walk over many slices.
    computer.CurrentT = computer.Login + 7;
    const auto begin = std::chrono::steady_clock::now();
    const int weekIterations = std::max(1, iterations / 100);
    money sum = 0;
    for (int i = 0; i < weekIterations; ++i)
        sum += SessionPrice(computer);
    sink = sum;
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begin).count() /
        weekIterations;
    std::printf("%-40s %10.1f ns per call\n", "price by time of day, a week", ns);
    return 0;
}
