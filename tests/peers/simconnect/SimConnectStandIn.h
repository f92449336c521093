/* Control interface of the SimConnect stand-in.
 *
 * The stand-in is built as library files named SimConnect.dll and
 * SimConnect2024.dll that a SimConnect session loads exactly as it loads the
 * real library. All of them share one state library, which tests link
 * directly and script through the functions below. "file" arguments are the
 * bare file names ("SimConnect.dll", "SimConnect2024.dll"); NULL means any.
 *
 * Values are kept in SimConnect's own encodings (a BCD16 frequency is set as
 * its word, 0x2280 for 122.800), by variable name and unit, exactly as the
 * client names them in its data definitions.
 */
#ifndef TARN_SIMCONNECT_STANDIN_H
#define TARN_SIMCONNECT_STANDIN_H

#include <stdint.h>

#if defined(_WIN32)
#define TARN_STANDIN_EXPORT __declspec(dllexport)
#else
#define TARN_STANDIN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Everything back to the start: no connections, values, rules or log. */
TARN_STANDIN_EXPORT void scs_reset(void);

/* Makes calls of an entry point ("SimConnect_Open", ...) fail with hr.
 * match, when not NULL, must equal the call's text argument (data definition:
 * variable name; event mapping: event name; AI creation: container title;
 * data request: request id in decimal). count: how many calls fail, -1 all. */
TARN_STANDIN_EXPORT void scs_fail(const char *file, const char *entryPoint, const char *match, int32_t hr,
                                  int32_t count);

/* What the open message of a file reports. */
TARN_STANDIN_EXPORT void scs_set_app_info(const char *file, const char *name, uint32_t major, uint32_t minor,
                                          uint32_t buildMajor, uint32_t buildMinor);

/* Values of the user aircraft. */
TARN_STANDIN_EXPORT void scs_set_number(const char *name, const char *unit, double value);
TARN_STANDIN_EXPORT void scs_set_string(const char *name, const char *unit, const char *value);
TARN_STANDIN_EXPORT double scs_get_number(const char *name, const char *unit);

/* One simulation frame: every periodic request whose data changed (or any,
 * without the changed flag) delivers its block. */
TARN_STANDIN_EXPORT void scs_advance_frame(void);

/* 1: the simulator hangs (a freeze, a long load) with its pipe open: no
 * message reaches any connection and frames do not advance; requests are still
 * taken and their answers wait. 0 (the default): it runs again. */
TARN_STANDIN_EXPORT void scs_set_frozen(int32_t frozen);
/* 0: the pilot left the flight for the simulator's menus (or one is loading):
 * the user aircraft's data requests rest while system events such as "1sec"
 * still come; "Sim" (0) and "SimStop" go out. 1 (the default): a flight runs,
 * "Sim" (1) and "SimStart". Subscribing to "Sim" answers with the state at once. */
TARN_STANDIN_EXPORT void scs_set_in_flight(int32_t inFlight);
/* A system event ("1sec", "Pause", ...) with its data value, queued on every
 * connection that subscribed to it. */
TARN_STANDIN_EXPORT void scs_send_system_event(const char *name, uint32_t data);
/* The simulator loaded a flight: "FlightLoaded" with the file name, to every
 * connection that subscribed to it. Leaving a flight for the menus loads the
 * menus' own flight; a dialog loads none. */
TARN_STANDIN_EXPORT void scs_load_flight(const char *fileName);

/* AI creation answers: 0 assign at once, 1 hold until scs_release_assignments,
 * 2 refuse every creation (CREATE_OBJECT_FAILED, its SendID the creation's, as
 * SimConnect_GetLastSentPacketID reported it). Held assignments go only to the
 * connection that asked, when it is still open. */
TARN_STANDIN_EXPORT void scs_set_assignment_mode(int32_t mode);
TARN_STANDIN_EXPORT void scs_release_assignments(void);
/* 1: closing a connection removes the AI objects it created (as a simulator
 * that restarts loses them); 0 (the default): they stay. */
TARN_STANDIN_EXPORT void scs_set_drop_objects_on_close(int32_t drop);
/* Creations with this container title are refused; NULL accepts every title again. */
TARN_STANDIN_EXPORT void scs_refuse_container(const char *title);
/* Number of AI objects that exist. */
TARN_STANDIN_EXPORT int32_t scs_ai_object_count(void);

/* Traffic around the user aircraft, found by requests for aircraft within a radius. */
TARN_STANDIN_EXPORT void scs_add_traffic(uint32_t objectId, const char *atcId, double latitude, double longitude);

/* Input events of the user aircraft (type 0 numeric, 1 text), and a change of one. */
TARN_STANDIN_EXPORT void scs_add_input_event(const char *name, uint64_t hash, uint32_t type);
TARN_STANDIN_EXPORT void scs_set_input_event_value(uint64_t hash, double value);

/* Messages queued on the newest open connection. */
TARN_STANDIN_EXPORT void scs_queue_exception(uint32_t code, uint32_t sendId, uint32_t index);
TARN_STANDIN_EXPORT void scs_queue_quit(void);
TARN_STANDIN_EXPORT void scs_queue_raw(const void *message, uint32_t size);
TARN_STANDIN_EXPORT int32_t scs_queued_count(void);
TARN_STANDIN_EXPORT int32_t scs_open_connection_count(void);

/* Every call into the stand-in but SimConnect_GetNextDispatch and
 * SimConnect_GetLastSentPacketID, in order, as
 * "<file> <entry point> <arguments>". The text stays valid until the next call. */
TARN_STANDIN_EXPORT int32_t scs_call_count(void);
TARN_STANDIN_EXPORT const char *scs_call(int32_t index);
TARN_STANDIN_EXPORT void scs_clear_calls(void);

#ifdef __cplusplus
}
#endif

#endif
