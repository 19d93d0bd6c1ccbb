/* A program that is linked with libical and does nothing: the floor of any
   run that loads libical (and the ICU it needs). */
#include <libical/ical.h>

int main(void) {
  /* One reference, so that the link keeps libical. */
  return icalerror_get_errors_are_fatal() == 2;
}
