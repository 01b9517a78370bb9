/* Record fields and object arguments that SWIG's own accessors would take on trust.
 *
 * - OV_VALUE_FIELD(Type, field): a field that crosses as a value: `field_get` answers a new
 *   copy the caller frees, `field_set` copies the value the caller passes.
 * - OV_PLACED_FIELD(Type, field): a field handed out in place: `field_get` answers the
 *   field's own address (it lives as long as the record), `field_set` copies the value in.
 * Either setter takes a null record and does nothing, as every setter does; a live record
 * with a null value is refused with "Attempt to dereference null <Type>" and keeps its field.
 *
 * OV_REFUSE_NULL(Types) makes the object pointers of the given types that the declarations
 * after it take refused when null ("<Type> * type is null"), where the members would reach
 * through them; OV_TAKE_NULL(Types) ends that again.
 */

%{
namespace {
void OvRefuseNull(const char* message) {
  SWIG_CSharpSetPendingExceptionArgument(SWIG_CSharpArgumentNullException, message, 0);
}
}  // namespace
%}

%define OV_VALUE_FIELD(Type, field)
  Type field##_get() { return $self->field; }
  void field##_set(Type const *value) {
    if (!$self) return;
    if (!value) return OvRefuseNull("Attempt to dereference null " #Type);
    $self->field = *value;
  }
%enddef

%define OV_PLACED_FIELD(Type, field)
  Type *field##_get() { return &$self->field; }
  void field##_set(Type const *value) {
    if (!$self) return;
    if (!value) return OvRefuseNull("Attempt to dereference null " #Type);
    if (value != &$self->field) $self->field = *value;
  }
%enddef

%typemap(in, canthrow=1) SWIGTYPE *OV_NONNULL %{
  $1 = ($1_ltype)$input;
  if (!$1) {
    SWIG_CSharpSetPendingExceptionArgument(SWIG_CSharpArgumentNullException, "$1_type type is null", 0);
    return $null;
  }
%}

%define OV_REFUSE_NULL(Types...)
%apply SWIGTYPE *OV_NONNULL { Types };
%enddef

%define OV_TAKE_NULL(Types...)
%clear Types;
%enddef
