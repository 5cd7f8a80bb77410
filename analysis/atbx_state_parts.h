// Two records of the toolbox that are kept in files of their own: the
// percentile registry and the sensor-event rings. The state holds each by
// value in the place these stand in, creation initialises the rings and every
// tuning bind clears the registry through the calls below.
#pragma once

// Stands in for percentile_registry.
struct atbx_percentile_registry_place {};
inline void atbx_clear_percentiles(atbx_percentile_registry_place &) {}

// Stands in for sensor_event_rings.
struct atbx_sensor_rings_place {};
inline void atbx_init_sensor_rings(atbx_sensor_rings_place &) {}
