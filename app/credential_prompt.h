// Asks on the console for the database login and password.
#pragma once

// Reads the login as a line from standard input and the password key by key,
// unseen, into the Run settings. An empty answer keeps the value held before.
void PromptForCredentials();
