// Which of the placed clusters is the card on the locus beside a uniform
// surface the white map rests on: a sky or sand wall under a filament lamp
// reads as a white of another CCT, as uniform as the card, and only its
// place off the locus and its extent tell it from the card.
#include <gtest/gtest.h>

#include <vector>

#include "awb/awb_neutral_cluster.h"

namespace {

using zo::awb_placed_cluster;

// The map's mean and the reach within which a cluster is the surface it
// rests on (a band width).
constexpr polygon_vertex map_mean{0.60f, 0.75f, 0.0f};
constexpr float reach = 0.05f;

struct card_case {
    const char *name;
    std::vector<awb_placed_cluster> clusters;  // heaviest first
    int taken;                                 // the card, -1 for none
};

// The card found at the cluster `taken`, or none where it is -1.
void expect_card(bool found, const polygon_vertex &at,
                 const std::vector<awb_placed_cluster> &clusters, int taken) {
    EXPECT_EQ(found, taken >= 0);
    if (taken >= 0 && found) {
        EXPECT_EQ(at.x, clusters[size_t(taken)].mean.x);
        EXPECT_EQ(at.y, clusters[size_t(taken)].mean.y);
    }
}

awb_placed_cluster surface(float offset, float share, float tightness = 1.0f) {
    return {{0.60f, 0.76f, 40.0f}, tightness, offset, share};
}

awb_placed_cluster card(float offset, float share, float tightness = 1.0f, float x = 0.81f,
                        float y = 0.55f) {
    return {{x, y, 90.0f}, tightness, offset, share};
}

TEST(CardOnLocus, TheCardOnTheLocusDecidesBesideAUniformSurfaceOffIt) {
    const std::vector<card_case> cases = {
        {"a sky wall off the locus beside a card on it",
         {surface(0.2f, 0.6f), card(0.03f, 0.2f)},
         1},
        {"the same with a saturated colour far off the locus",
         {surface(0.3f, 0.5f), card(0.02f, 0.15f), card(3.5f, 0.12f, 1.0f, 1.4f, 0.4f)},
         1},
        // The map's surface near the locus may be the white itself.
        {"the surface near the locus", {surface(0.08f, 0.6f), card(0.03f, 0.2f)}, -1},
        // A lamp the locus does not describe (a white LED) puts the card off
        // it, and a sand wall may then read on it: the larger is the colour.
        {"a card off the locus beside a larger surface on it",
         {card(0.06f, 0.5f, 1.0f, 0.9f, 0.40f), surface(0.2f, 0.2f)},
         -1},
        {"the card larger than the surface", {card(0.03f, 0.5f), surface(0.2f, 0.3f)}, -1},
        {"the card off the locus as well", {surface(0.2f, 0.6f), card(0.2f, 0.2f)}, -1},
        {"the card's cells scatter", {surface(0.2f, 0.6f), card(0.03f, 0.2f, 0.9f)}, -1},
        {"the surface's cells scatter, which the dim map's rule reads",
         {surface(0.2f, 0.6f, 0.7f), card(0.03f, 0.2f)},
         -1},
        {"two cards on the locus",
         {surface(0.2f, 0.6f), card(0.03f, 0.15f), card(0.05f, 0.12f, 1.0f, 1.1f, 0.45f)},
         -1},
        {"a card split in two by a gradient of light",
         {surface(0.2f, 0.6f), card(0.03f, 0.15f), card(0.5f, 0.1f, 0.7f, 0.84f, 0.56f)},
         -1},
        {"no surface under the map's mean",
         {card(0.03f, 0.2f), card(0.3f, 0.2f, 1.0f, 1.2f, 0.3f)},
         -1},
        {"one cluster", {surface(0.2f, 0.6f)}, -1},
    };
    for (const card_case &c : cases) {
        SCOPED_TRACE(c.name);
        polygon_vertex out{-1.0f, -1.0f, 0.0f};
        const bool found = zo::awb_card_on_locus(
            c.clusters.data(), static_cast<int32_t>(c.clusters.size()), map_mean, reach, out);
        EXPECT_EQ(found, c.taken >= 0);
        if (c.taken >= 0 && found) {
            EXPECT_EQ(out.x, c.clusters[size_t(c.taken)].mean.x);
            EXPECT_EQ(out.y, c.clusters[size_t(c.taken)].mean.y);
        }
    }
    // Bad counts give no card.
    const awb_placed_cluster two[2] = {surface(0.2f, 0.6f), card(0.03f, 0.2f)};
    polygon_vertex out{};
    EXPECT_FALSE(zo::awb_card_on_locus(two, -1, map_mean, reach, out));
    EXPECT_FALSE(zo::awb_card_on_locus(two, 0, map_mean, reach, out));
    EXPECT_FALSE(zo::awb_card_on_locus(two, 2, map_mean, 0.0f, out));
}

// The brightest cluster, a card nearer the locus than the rest that does not
// scatter: under a white LED or a tri-band lamp the card lies off the locus
// as a sand, skin or sea wall may, as uniform as it, and is told by its
// brightness and place.
TEST(BrightestCard, TheBrightestCardNearestTheLocusDecides) {
    const auto cluster = [](float x, float y, float brightness, float offset, float share,
                            float tightness = 1.0f) {
        return awb_placed_cluster{{x, y, brightness}, tightness, offset, share};
    };
    const awb_placed_cluster wall = cluster(1.05f, 0.40f, 30.0f, 1.5f, 0.6f);
    const awb_placed_cluster grey = cluster(0.81f, 0.55f, 110.0f, 0.7f, 0.2f);
    const awb_placed_cluster on_map = cluster(map_mean.x, map_mean.y, 30.0f, 1.5f, 0.6f);
    struct brightest_case {
        const char *name;
        std::vector<awb_placed_cluster> clusters;  // heaviest first
        bool with_support;                         // the map's mean and reach
        int taken;                                 // -1 for none
    };
    const std::vector<brightest_case> cases = {
        {"a card off the locus beside a uniform wall further off, the map empty",
         {wall, grey},
         false,
         1},
        {"the same beside the wall the map rests on", {on_map, grey}, true, 1},
        {"a dim scattered surface nearer the locus does not count",
         {wall, grey, cluster(0.9f, 0.41f, 25.0f, 0.3f, 0.15f, 0.7f)},
         false,
         1},
        // A uniform surface nearer the locus may be the white itself.
        {"a uniform surface nearer the locus",
         {cluster(1.05f, 0.40f, 30.0f, 0.3f, 0.6f), grey},
         false,
         -1},
        {"the wall is the brightest", {cluster(1.05f, 0.40f, 120.0f, 1.5f, 0.6f), grey}, false, -1},
        {"two clusters as bright",
         {wall, grey, cluster(0.5f, 0.9f, 110.0f, 2.5f, 0.1f)},
         false,
         -1},
        {"the card's cells scatter",
         {wall, cluster(0.81f, 0.55f, 110.0f, 0.7f, 0.2f, 0.9f)},
         false,
         -1},
        {"the bright cluster is the largest",
         {cluster(0.81f, 0.55f, 110.0f, 0.7f, 0.6f), wall},
         false,
         -1},
        {"the bright cluster is the surface the map rests on",
         {cluster(map_mean.x, map_mean.y, 110.0f, 0.7f, 0.3f), wall},
         true,
         -1},
        {"one cluster", {grey}, false, -1},
    };
    for (const brightest_case &c : cases) {
        SCOPED_TRACE(c.name);
        polygon_vertex out{-1.0f, -1.0f, 0.0f};
        const bool found = zo::awb_brightest_card(
            c.clusters.data(), static_cast<int32_t>(c.clusters.size()),
            c.with_support ? &map_mean : nullptr, c.with_support ? reach : 0.0f, out);
        EXPECT_EQ(found, c.taken >= 0);
        if (c.taken >= 0 && found) {
            EXPECT_EQ(out.x, c.clusters[size_t(c.taken)].mean.x);
            EXPECT_EQ(out.y, c.clusters[size_t(c.taken)].mean.y);
        }
    }
    // Bad counts and a support without reach give no card.
    const awb_placed_cluster two[2] = {wall, grey};
    polygon_vertex out{};
    EXPECT_FALSE(zo::awb_brightest_card(two, -1, nullptr, 0.0f, out));
    EXPECT_FALSE(zo::awb_brightest_card(two, 0, nullptr, 0.0f, out));
    EXPECT_FALSE(zo::awb_brightest_card(two, 2, &map_mean, 0.0f, out));

    // Where the map's cells are dim the card must lie nearer the locus than
    // every other cluster, however its cells scatter: a textured surface
    // reads about the scattered tightness frame to frame.
    const auto scattered_nearer = [&](float tightness) {
        return cluster(0.9f, 0.41f, 25.0f, 0.3f, 0.15f, tightness);
    };
    const std::vector<brightest_case> dim_cases = {
        {"a card beside the dim wall the map rests on", {on_map, grey}, true, 1},
        {"a scattered surface nearer the locus", {on_map, grey, scattered_nearer(0.7f)}, true, -1},
        {"the same reading just above the scattered tightness",
         {on_map, grey, scattered_nearer(0.81f)},
         true,
         -1},
        {"a scattered surface further off the locus",
         {on_map, grey, cluster(0.9f, 0.41f, 25.0f, 2.0f, 0.15f, 0.7f)},
         true,
         1},
        // The map may hold the white in cells that make no cluster.
        {"no cluster under the map's mean", {wall, grey}, true, -1},
        {"the card is the surface the map rests on",
         {cluster(map_mean.x, map_mean.y, 110.0f, 0.7f, 0.3f), wall},
         true,
         -1},
    };
    for (const brightest_case &c : dim_cases) {
        SCOPED_TRACE(c.name);
        polygon_vertex found_at{-1.0f, -1.0f, 0.0f};
        expect_card(zo::awb_brightest_card_on_dim(c.clusters.data(),
                                                  static_cast<int32_t>(c.clusters.size()), map_mean,
                                                  reach, found_at),
                    found_at, c.clusters, c.taken);
    }
    const awb_placed_cluster dim_two[2] = {on_map, grey};
    EXPECT_FALSE(zo::awb_brightest_card_on_dim(dim_two, -1, map_mean, reach, out));
    EXPECT_FALSE(zo::awb_brightest_card_on_dim(dim_two, 1, map_mean, reach, out));
    EXPECT_FALSE(zo::awb_brightest_card_on_dim(dim_two, 2, map_mean, 0.0f, out));
}

// Beside the surface that dominates the frame, the one the white map rests
// on, the brightest cluster a fifth brighter than every other: under a
// tri-band lamp or a white LED a sand, skin, sea or sky wall may read as a
// white nearer the locus than the card, which the light puts off it.
TEST(BrightestCard, BesideTheSurfaceThatDominatesTheBrightestCardDecides) {
    const auto cluster = [](float x, float y, float brightness, float offset, float share,
                            float tightness = 1.0f) {
        return awb_placed_cluster{{x, y, brightness}, tightness, offset, share};
    };
    // The wall under the map's mean, on the locus; the card off it.
    const auto wall = [&](float share, float brightness = 40.0f) {
        return cluster(map_mean.x, map_mean.y, brightness, 0.1f, share);
    };
    const awb_placed_cluster grey = cluster(0.81f, 0.55f, 110.0f, 1.3f, 0.2f);
    struct beside_case {
        const char *name;
        std::vector<awb_placed_cluster> clusters;  // heaviest first
        int taken;                                 // -1 for none
    };
    const std::vector<beside_case> cases = {
        {"a card off the locus beside the wall nearer it", {wall(0.6f), grey}, 1},
        {"the wall split between two blocks",
         {cluster(map_mean.x + 0.02f, map_mean.y, 40.0f, 0.1f, 0.2f, 0.3f), grey,
          cluster(map_mean.x - 0.02f, map_mean.y, 40.0f, 0.1f, 0.2f, 0.7f)},
         1},
        {"a scattered surface nearer the locus does not count",
         {wall(0.5f), grey, cluster(0.9f, 0.41f, 30.0f, 0.2f, 0.15f, 0.7f)},
         1},
        {"a card whose cells scatter a little",
         {wall(0.6f), cluster(0.81f, 0.55f, 110.0f, 1.3f, 0.2f, 0.9f)},
         1},
        {"the wall does not dominate", {wall(0.25f), grey}, -1},
        // A grey wall under a lamp the locus describes, beside a brighter
        // window onto the sky.
        {"the wall on the locus", {cluster(map_mean.x, map_mean.y, 40.0f, 0.03f, 0.6f), grey}, -1},
        {"the brightest cluster dominates the frame as well",
         {wall(0.45f), cluster(0.81f, 0.55f, 110.0f, 1.3f, 0.35f)},
         -1},
        {"a wall nearly as bright as the card", {wall(0.6f, 100.0f), grey}, -1},
        {"a colour nearly as bright as the card",
         {wall(0.5f), grey, cluster(1.2f, 0.3f, 100.0f, 2.5f, 0.1f)},
         -1},
        // A uniform card on the locus beside a bright colour: the light is
        // one the locus describes.
        {"a uniform surface other than the wall nearer the locus",
         {wall(0.5f), cluster(1.2f, 0.3f, 110.0f, 1.8f, 0.1f),
          cluster(0.9f, 0.41f, 30.0f, 0.02f, 0.2f)},
         -1},
        {"the brightest cluster's cells scatter",
         {wall(0.6f), cluster(0.81f, 0.55f, 110.0f, 1.3f, 0.2f, 0.7f)},
         -1},
        {"the brightest cluster is the wall the map rests on",
         {cluster(map_mean.x, map_mean.y, 110.0f, 0.1f, 0.6f), grey},
         -1},
        {"the brightest cluster covers more than the wall",
         {cluster(0.81f, 0.55f, 110.0f, 1.3f, 0.4f), wall(0.35f)},
         -1},
        {"another cluster covers more than the wall",
         {cluster(1.05f, 0.40f, 30.0f, 1.5f, 0.4f), wall(0.35f), grey},
         -1},
        {"no cluster under the map's mean", {cluster(1.05f, 0.40f, 30.0f, 1.5f, 0.6f), grey}, -1},
    };
    for (const beside_case &c : cases) {
        SCOPED_TRACE(c.name);
        polygon_vertex found_at{-1.0f, -1.0f, 0.0f};
        expect_card(zo::awb_brightest_card_beside_surface(c.clusters.data(),
                                                          static_cast<int32_t>(c.clusters.size()),
                                                          map_mean, reach, found_at),
                    found_at, c.clusters, c.taken);
    }
    const awb_placed_cluster two[2] = {wall(0.6f), grey};
    polygon_vertex out{};
    EXPECT_FALSE(zo::awb_brightest_card_beside_surface(two, -1, map_mean, reach, out));
    EXPECT_FALSE(zo::awb_brightest_card_beside_surface(two, 1, map_mean, reach, out));
    EXPECT_FALSE(zo::awb_brightest_card_beside_surface(two, 2, map_mean, 0.0f, out));
    EXPECT_TRUE(zo::awb_brightest_card_beside_surface(two, 2, map_mean, reach, out));

    // With the map empty the surface is the largest cluster, wherever the
    // map's mean would have been.
    const std::vector<beside_case> empty = {
        {"a brick wall nearer the locus than the card", {wall(0.55f, 25.0f), grey}, 1},
        {"the largest listed after the card", {grey, wall(0.55f, 25.0f)}, 0},
        {"a part of the wall split off nearer the locus",
         {wall(0.5f, 25.0f), grey, cluster(0.62f, 0.74f, 24.0f, 0.05f, 0.12f)},
         -1},
        {"a scattered part of the wall split off",
         {wall(0.5f, 25.0f), grey, cluster(0.62f, 0.74f, 24.0f, 0.05f, 0.12f, 0.6f)},
         1},
        {"a colour nearly as bright as the card",
         {wall(0.5f, 25.0f), grey, cluster(1.2f, 0.3f, 100.0f, 2.5f, 0.1f)},
         -1},
        {"the largest does not dominate", {wall(0.25f, 25.0f), grey}, -1},
        {"the largest on the locus", {cluster(0.6f, 0.75f, 25.0f, 0.03f, 0.6f), grey}, -1},
        {"the brightest is the largest",
         {cluster(0.81f, 0.55f, 110.0f, 1.3f, 0.6f), wall(0.2f)},
         -1},
    };
    for (const beside_case &c : empty) {
        SCOPED_TRACE(c.name);
        polygon_vertex found_at{-1.0f, -1.0f, 0.0f};
        expect_card(zo::awb_brightest_card_beside_largest(
                        c.clusters.data(), static_cast<int32_t>(c.clusters.size()), found_at),
                    found_at, c.clusters, c.taken);
    }
    EXPECT_FALSE(zo::awb_brightest_card_beside_largest(two, -1, out));
    EXPECT_FALSE(zo::awb_brightest_card_beside_largest(two, 1, out));
    EXPECT_FALSE(zo::awb_brightest_card_beside_largest(nullptr, 0, out));
}

}  // namespace
