/* The IPC dialer that sends commands to a running engine (`NNGDialer` in the table). */


