// The welcome tour's model as the island reads it.
#include "assistant/Onboarding.h"

#include <QList>

#include <gtest/gtest.h>

namespace ixo {
namespace {

TEST(OnboardingTest, StartsAtWelcomeUntuckedAndSignalsOnlyChanges) {
    Onboarding tour;
    EXPECT_EQ(tour.step(), Onboarding::Step::welcome);
    EXPECT_FALSE(tour.tucked());
    QList<Onboarding::Step> steps;
    QList<bool> tucks;
    QObject::connect(&tour, &Onboarding::stepChanged, [&](Onboarding::Step s) { steps << s; });
    QObject::connect(&tour, &Onboarding::tuckedChanged, [&](bool t) { tucks << t; });
    tour.setStep(Onboarding::Step::account);
    tour.setStep(Onboarding::Step::account);
    tour.setTucked(true);
    tour.setTucked(true);
    tour.setTucked(false);
    EXPECT_EQ(steps, QList<Onboarding::Step>{Onboarding::Step::account});
    EXPECT_EQ(tucks, (QList<bool>{true, false}));
}

} // namespace
} // namespace ixo
