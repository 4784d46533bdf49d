<?xml version="1.0" encoding="UTF-8"?>
<!--
  Why the sizing refused a case, shared by the sizing pages: each
  InputError/Message is a text key whose text names the field ({field}, the
  text of its Label key) and what it must be ({min}, {max}, {unit},
  {partno}); numbers with the user's decimal mark. Included after
  ../xQELPage.xsl and Numbers.xsl.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">

  <xsl:template name="input-errors">
    <xsl:for-each select="$app/InputError/Message">
      <xsl:variable name="text">
        <xsl:call-template name="text"><xsl:with-param name="key" select="@Value"/></xsl:call-template>
      </xsl:variable>
      <xsl:variable name="field">
        <xsl:if test="@Label != ''">
          <xsl:call-template name="text"><xsl:with-param name="key" select="@Label"/></xsl:call-template>
        </xsl:if>
      </xsl:variable>
      <xsl:variable name="unit">
        <xsl:choose>
          <xsl:when test="starts-with(@Unit, '~')">
            <xsl:call-template name="text"><xsl:with-param name="key" select="@Unit"/></xsl:call-template>
          </xsl:when>
          <xsl:otherwise><xsl:value-of select="@Unit"/></xsl:otherwise>
        </xsl:choose>
      </xsl:variable>
      <p class="form-message error" role="alert" data-key="{@Value}" data-field="{@Field}">
        <xsl:call-template name="input-error-fill">
          <xsl:with-param name="text" select="$text"/>
          <!-- A range without a unit (a count) leaves no blank before the full stop. -->
          <xsl:with-param name="names" select="'{field}|{min}|{max}| {unit}|{partno}|'"/>
          <xsl:with-param name="values" select="concat($field, '|', @Min, '|', @Max, '|', substring(' ', 1, string-length($unit)), $unit, '|', @PartNo, '|')"/>
        </xsl:call-template>
      </p>
    </xsl:for-each>
  </xsl:template>

  <!-- On the element that holds a page's number fields: the texts its own
       check shows for a value that is no number or out of its range, as the
       services word them ("{field}", "{min}", "{max}", "{unit}"), the
       decimal mark of the numbers in them, and the marks a typed number is
       read with (that decimal mark and the thousands mark beside it). -->
  <xsl:template name="field-check-texts">
    <xsl:attribute name="data-msg-number">
      <xsl:call-template name="text"><xsl:with-param name="key" select="'~InputErrNumber'"/></xsl:call-template>
    </xsl:attribute>
    <xsl:attribute name="data-msg-range">
      <xsl:call-template name="text"><xsl:with-param name="key" select="'~InputErrRange'"/></xsl:call-template>
    </xsl:attribute>
    <xsl:call-template name="number-marks"/>
  </xsl:template>

  <!-- The page's marks, for its script: data-decimal and data-thousand. -->
  <xsl:template name="number-marks">
    <xsl:attribute name="data-decimal"><xsl:value-of select="$decimalMark"/></xsl:attribute>
    <xsl:attribute name="data-thousand"><xsl:value-of select="$thousandMark"/></xsl:attribute>
  </xsl:template>

  <!-- Replaces each placeholder of names ("a|b|") by the value at its place in values. -->
  <xsl:template name="input-error-fill">
    <xsl:param name="text"/>
    <xsl:param name="names"/>
    <xsl:param name="values"/>
    <xsl:choose>
      <xsl:when test="$names = ''"><xsl:value-of select="$text"/></xsl:when>
      <xsl:otherwise>
        <xsl:call-template name="input-error-fill">
          <xsl:with-param name="text">
            <xsl:call-template name="input-error-replace">
              <xsl:with-param name="text" select="$text"/>
              <xsl:with-param name="from" select="substring-before($names, '|')"/>
              <!-- The limits (Number texts) take the user's decimal mark only here, so
                   that a mark which is the list's "|" cuts nothing. -->
              <xsl:with-param name="to">
                <xsl:choose>
                  <xsl:when test="starts-with($names, '{min}|') or starts-with($names, '{max}|')">
                    <xsl:value-of select="translate(substring-before($values, '|'), '.', $decimalMark)"/>
                  </xsl:when>
                  <xsl:otherwise><xsl:value-of select="substring-before($values, '|')"/></xsl:otherwise>
                </xsl:choose>
              </xsl:with-param>
            </xsl:call-template>
          </xsl:with-param>
          <xsl:with-param name="names" select="substring-after($names, '|')"/>
          <xsl:with-param name="values" select="substring-after($values, '|')"/>
        </xsl:call-template>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="input-error-replace">
    <xsl:param name="text"/>
    <xsl:param name="from"/>
    <xsl:param name="to"/>
    <xsl:choose>
      <xsl:when test="contains($text, $from)">
        <xsl:value-of select="concat(substring-before($text, $from), $to)"/>
        <xsl:call-template name="input-error-replace">
          <xsl:with-param name="text" select="substring-after($text, $from)"/>
          <xsl:with-param name="from" select="$from"/>
          <xsl:with-param name="to" select="$to"/>
        </xsl:call-template>
      </xsl:when>
      <xsl:otherwise><xsl:value-of select="$text"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>
</xsl:stylesheet>
