// The long-run command over the drawn families: each module's families as
// rows of one table, many requests each, fixed seeds.
//
//     zo_kvo_sim --families af --count 10000 --seed 1
#pragma once

namespace sim {

// argv[0] is "--families"; the rest are the command's own options. Prints the
// table to stdout; 0 on success, 2 on a bad option.
int family_rates_main(int argc, char **argv);

}  // namespace sim
