/* jsrun's optimised link (lld): the read-only data and the unwind tables after the code instead of
   before it, so that the code every run executes starts right after the program's headers, and the
   data every run reads start right after the short stubs at the end of the code (the indirect
   functions' jumps, .init and .fini), which every run also touches. The rest of the layout is lld's
   own; the order within .text and .rodata is tools/jsrun_link_order.txt's. */
SECTIONS
{
  .rodata : { *(.rodata .rodata.*) }
  .gcc_except_table : { *(.gcc_except_table .gcc_except_table.*) }
  .eh_frame : { *(.eh_frame) }
} INSERT AFTER .iplt;
