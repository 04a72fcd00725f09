/*
 * The test service program (platform_test_service) as the service tests use it: its command
 * line, what it logged, and stopping what a test left running.
 */
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace scanstack::test {

/* The ImagePath that starts the test service with the options (its path quoted). */
std::string testServiceCommand(const std::string &options);

/* The lines the service of that name logged so far. */
std::vector<std::string> serviceLog(const std::string &serviceName);

/* Waits until the service logged the line; true when it did within the time. */
bool waitForServiceLog(const std::string &serviceName, const std::string &line,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30));

/* Waits until the service's status reads the state; true when it did within the time. */
bool waitForServiceState(const std::string &serviceName, unsigned state,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30));

/* The process id of the service (0 when it has none). */
int servicePid(const std::string &serviceName);

/* Kills the service's process, if it runs, by its id and waits for its end. */
void killService(const std::string &serviceName);

} // namespace scanstack::test
